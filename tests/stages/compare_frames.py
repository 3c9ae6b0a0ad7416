#!/usr/bin/python3
# Compares the frames two captures wrote: for each frame number, the share of pixels whose
# channels all lie within TOLERANCE/255 of the other capture's. Prints one line per frame and
# fails when a frame is missing, differs in size or falls below the required share.
# Usage: compare_frames.py DIR_A DIR_B TOLERANCE MIN_PERCENT FRAME...
import sys
from PIL import Image, ImageChops

dir_a, dir_b, tolerance, min_percent = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
ok = True
for frame in sys.argv[5:]:
    name = "frame_%04d.png" % int(frame)
    try:
        a = Image.open("%s/%s" % (dir_a, name)).convert("RGB")
        b = Image.open("%s/%s" % (dir_b, name)).convert("RGB")
    except OSError as e:
        print("frame %s: missing (%s)" % (frame, e))
        ok = False
        continue
    if a.size != b.size:
        print("frame %s: sizes differ, %s and %s" % (frame, a.size, b.size))
        ok = False
        continue
    # The largest channel difference of each pixel.
    r, g, bl = ImageChops.difference(a, b).split()
    worst = ImageChops.lighter(ImageChops.lighter(r, g), bl)
    histogram = worst.histogram()
    total = a.size[0] * a.size[1]
    within = sum(histogram[: tolerance + 1])
    percent = 100.0 * within / total
    largest = max(i for i, n in enumerate(histogram) if n)
    print("frame %s: %.4f %% of %d pixels within %d/255 (identical %.4f %%, largest difference %d/255)"
          % (frame, percent, total, tolerance, 100.0 * histogram[0] / total, largest))
    ok = ok and percent >= min_percent
sys.exit(0 if ok else 1)
