// The loader front end: the choice of reader by the last extension of the path, and that the
// chosen reader's answer comes back unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include "support/image_test_support.h"

using namespace image_writers;

TEST(LoadImage, ReaderIsChosenByTheLastExtension) {
  struct Case {
    const char* path;
    ImageLoader reader;
  } cases[] = {
      {"..\\Textures\\Font.png", load_png},
      {"..\\Textures\\Fieldstone.dds", load_dds},
      {"a.tga", load_tga},
      {"A.TGA", load_tga},
      {"b.pcx", load_pcx},
      {"c.Bmp", load_bmp},
      {"d.jpg", load_jpeg},
      {"d.Jpg", load_jpeg},
      {"d.JPEG", load_jpeg},
      {"e.gif", load_gif},
      {"photo.png.bmp", load_bmp},
      {".png", load_png},
      {"noextension", nullptr},
      {"../dir.d/file", nullptr},
      {"..\\Textures\\file", nullptr},
      {"endsinadot.", nullptr},
      {"archive.tar.gz", nullptr},
      {"x.pngx", nullptr},
      {"x.jp", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(image_reader_for(c.path), c.reader) << c.path;
}

TEST(LoadImage, NamesWithoutAReaderAreRefusedWithoutOpening) {
  std::string path = temp_path("picture.xyz");
  ASSERT_TRUE(write_file(path, dds_file(4, 4, "DXT1", 1, Bytes(8, 0))));
  for (std::string p : {std::string("no_dot_at_all"), path, std::string("../a.b/file")}) {
    Decoded d = run_reader(load_image, p);
    EXPECT_EQ(d.result, IMAGE_ERR_FORMAT) << p;
  }
  std::remove(path.c_str());
}

TEST(LoadImage, MissingFilesAreOpenErrors) {
  for (const char* ext : {".tga", ".pcx", ".bmp", ".jpg", ".jpeg", ".png", ".dds"}) {
    Decoded d = run_reader(load_image, temp_path(std::string("missing") + ext));
    EXPECT_EQ(d.result, IMAGE_ERR_OPEN) << ext;
  }
}

TEST(LoadImage, ContentIsJudgedByTheReaderOfTheExtension) {
  Bytes rgb_rows = {1, 2, 3, 4, 5, 6};
  std::string png = temp_path("real.png");
  ASSERT_TRUE(write_png(png, 2, 1, rgb_rows, PngOptions()));
  std::string as_bmp = temp_path("real.png.BMP");
  ASSERT_EQ(std::rename(png.c_str(), as_bmp.c_str()), 0);
  Decoded by_front = run_reader(load_image, as_bmp);
  Decoded by_bmp = run_reader(load_bmp, as_bmp);
  EXPECT_EQ(by_front.result, by_bmp.result);
  EXPECT_EQ(by_front.bytes(), by_bmp.bytes());
  std::remove(as_bmp.c_str());

  std::string dds = temp_path("chain.DDS");
  ASSERT_TRUE(write_file(dds, dds_file(4, 4, "DXT5", 3, Bytes(48, 9))));
  Decoded d = run_reader(load_image, dds);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.format, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS);
  std::remove(dds.c_str());
}

// A directory or a FIFO named like a picture: every reader answers at once that it cannot open
// it, and hands over nothing. The alarm turns a reader that would wait on the FIFO forever into a
// failed run instead of a hung one.
TEST(LoadImage, PathsThatAreNotRegularFilesAreOpenErrors) {
  for (const char* ext : {".tga", ".pcx", ".bmp", ".jpg", ".png", ".gif", ".dds"}) {
    std::string dir = temp_path(std::string("directory") + ext);
    std::string fifo = temp_path(std::string("fifo") + ext);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
    for (const std::string& path : {dir, fifo}) {
      alarm(20);
      Decoded d = run_reader(load_image, path);
      alarm(0);
      EXPECT_EQ(d.result, IMAGE_ERR_OPEN) << path;
      EXPECT_EQ(d.pixels, nullptr) << path;
    }
    rmdir(dir.c_str());
    std::remove(fifo.c_str());
  }
}
