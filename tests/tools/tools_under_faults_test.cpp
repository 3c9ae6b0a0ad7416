// The tools when the system pushes back: many conversions to standard output at once, a pipe
// closed early, a file-size limit, a small address space, an interrupt in the middle of a
// batch. Each file gets its line, nothing half-written or temporary is left, and the exit status
// says what happened.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/png_write.h"
#include "support/gif_builder.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// An address-space limit leaves no room for AddressSanitizer's shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

class ToolsUnderFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tools_faults_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work_ = dir;
    fs::create_directories(work_ / "tmp");
  }
  void TearDown() override { fs::remove_all(work_); }

  std::string path(const std::string& name) const { return (work_ / name).string(); }

  // A bash script run in the test's folder, with TMPDIR inside it (so that any scratch file a
  // tool makes is seen) and the tools' folder as BIN.
  ToolRun bash(const std::string& script) const {
    std::ofstream(path("script.sh")) << "cd '" << work_.string() << "' && export TMPDIR='" << path("tmp")
                                     << "' BIN='" << TEST_BIN_DIR << "'\n"
                                     << script << "\n";
    const std::string line = "bash '" + path("script.sh") + "' > '" + path("stdout") + "' 2> '" + path("stderr") + "'";
    const int status = std::system(line.c_str());
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout")), slurp(path("stderr"))};
  }

  // A w x h RGB picture of noise from the seed (so that its files are as large as they get),
  // written as PNG; its samples are returned.
  Bytes noise_png(const std::string& name, uint32_t w, uint32_t h, uint32_t seed) const {
    Bytes p(size_t(w) * h * 3);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : p) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      b = uint8_t(state >> 24);
    }
    EXPECT_TRUE(write_png(path(name).c_str(), p.data(), w, h, 3));
    return p;
  }

  // The files in a folder of the test's whose names hold ".tmp".
  std::vector<std::string> temporaries(const std::string& folder) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(work_ / folder))
      if (entry.path().filename().string().find(".tmp") != std::string::npos) found.push_back(entry.path().string());
    return found;
  }

  fs::path work_;
};

struct Read {
  int result = -1;
  uint32_t width = 0, height = 0, components = 0;
  Bytes pixels;
};

Read read_image(const std::string& file) {
  Read r;
  uint8_t* pixels = nullptr;
  uint32_t format = 0;
  r.result = load_image_by_content(file.c_str(), &pixels, &r.width, &r.height, &r.components, &format);
  // Samples only of raw pictures (a DDS file's blocks are not compared).
  if (r.result == IMAGE_OK && (format & IMAGE_KIND_MASK) == IMAGE_RAW)
    r.pixels.assign(pixels, pixels + size_t(r.width) * r.height * r.components);
  std::free(pixels);
  return r;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A flat 16384 x 16384 GIF in 100 KB: once the LZW table is full, every 12-bit code stands for
// its longest string. Decoding it asks for more than a gigabyte.
Bytes deep_lzw_gif() {
  const int width = 16384, height = 16384, code_size = 2, clear = 1 << code_size;
  giftest::CodePacker codes;
  int bits = code_size + 1, next = clear + 2;
  codes.put(clear, bits);
  auto emit = [&](int code, bool grows) {
    codes.put(code, bits);
    if (next >= (1 << bits) && bits < 12) ++bits;
    if (grows && next < 4096) ++next;
  };
  // The k-th code after a clear stands for k pixels of colour 0 while the table grows; then the
  // longest entry, of 4096 - clear - 1 pixels, is sent again and again.
  int64_t left = int64_t(width) * height;
  emit(0, true);
  left -= 1;
  while (left > 0) {
    const int longest = next - 1 - clear;  // pixels of the newest entry
    const int64_t take = std::min<int64_t>(left, longest);
    emit(take == 1 ? 0 : clear + int(take), true);
    left -= take;
  }
  emit(clear + 1, false);
  giftest::GifBuilder gif;
  gif.screen(width, height, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}}, 1)
      .image_descriptor(0, 0, width, height)
      .raw(giftest::image_data(code_size, codes.finish()))
      .trailer();
  return gif.bytes;
}

}  // namespace

// Sixteen conversions to standard output at once: each pipe carries its own picture whole, and
// no scratch file is made for any of them.
TEST_F(ToolsUnderFaults, ConversionsToStandardOutputAtOnceEachGiveTheirOwnPicture) {
  std::vector<Bytes> pictures;
  // A temporary folder that is not there: standard output needs none.
  std::string script = "export TMPDIR=\"$PWD/no-such-folder\"\n";
  for (int i = 0; i < 16; ++i) {
    const std::string n = std::to_string(i);
    pictures.push_back(noise_png("in" + n + ".png", 1000 + 8 * i, 700, i));
    script += "( \"$BIN/imgconv\" convert in" + n + ".png - > out" + n + ".png 2> err" + n + "; echo $? > status" + n +
              " ) &\n";
  }
  const ToolRun run = bash(script + "wait");
  ASSERT_EQ(run.status, 0) << run.err;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i);
    EXPECT_EQ(slurp(path("status" + n)), "0\n") << slurp(path("err" + n));
    const Read r = read_image(path("out" + n + ".png"));
    ASSERT_EQ(r.result, IMAGE_OK);
    EXPECT_EQ(r.width, 1000u + 8 * i);
    EXPECT_EQ(r.components, 3u);
    EXPECT_TRUE(r.pixels == pictures[i]) << "another run's picture";
  }
}

// A reader that stops after 100 bytes: the write fails with the pipe's reason, imgconv ends
// with status 1 rather than by SIGPIPE, and leaves nothing behind, whatever the type.
TEST_F(ToolsUnderFaults, AReaderThatClosesEarlyEndsTheRunWithStatusOne) {
  noise_png("big.png", 1024, 1024, 7);
  for (const char* type : {"png", "bmp", "jpg", "pam"}) {
    SCOPED_TRACE(type);
    const ToolRun run = bash(std::string("{ \"$BIN/imgconv\" convert big.png - --to ") + type +
                             " 2> err; echo $? > status; } | head -c 100 > /dev/null");
    EXPECT_EQ(slurp(path("status")), "1\n");
    EXPECT_EQ(slurp(path("err")), "imgconv: big.png: cannot write to standard output: Broken pipe\n");
    EXPECT_TRUE(fs::is_empty(work_ / "tmp"));
  }
}

// Under a file-size limit, with nothing done about SIGXFSZ by the caller: every file that would
// pass the limit fails on its own line with "File too large", the others are written, and the
// run goes on to the end with status 1. No temporary is left.
TEST_F(ToolsUnderFaults, AFileSizeLimitFailsTheFilesPastItAndTheBatchGoesOn) {
  noise_png("big1.png", 512, 512, 1);
  const Bytes small = noise_png("small.png", 16, 16, 2);
  noise_png("big2.png", 512, 512, 3);
  fs::create_directory(work_ / "out");
  for (const char* type : {"png", "bmp", "jpg", "dds"}) {
    SCOPED_TRACE(type);
    const ToolRun run =
        bash(std::string("ulimit -f 100; \"$BIN/imgconv\" convert big1.png small.png big2.png -o out --to ") + type);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string ext = std::string(".") + type;
    EXPECT_NE(run.err.find("imgconv: big1.png: cannot write out/big1" + ext + ": File too large\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("imgconv: big2.png: cannot write out/big2" + ext + ": File too large\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(count(run.err, "File too large"), 2u) << run.err;
    const Read r = read_image(path("out/small" + ext));
    EXPECT_EQ(r.result, IMAGE_OK);
    EXPECT_EQ(r.width, 16u);
    EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "out"), fs::directory_iterator()), 1);
    fs::remove(path("out/small" + ext));
  }

  // make_textures: each of its six files is either written or refused on a line of its own.
  const ToolRun textures = bash("ulimit -f 100; \"$BIN/make_textures\" tex");
  EXPECT_EQ(textures.status, 1) << textures.err;
  size_t written = 0, refused = 0;
  for (const char* name : {"Fieldstone.dds", "FieldstoneBump.png", "wood.dds", "WoodBump.png", "Font.png", "Corona2.png"}) {
    const bool wrote = count(textures.out, std::string("wrote tex/") + name + "\n") == 1;
    const bool failed = count(textures.err, std::string("cannot write tex/") + name + ": File too large\n") == 1;
    EXPECT_NE(wrote, failed) << name << "\n" << textures.out << textures.err;
    EXPECT_EQ(wrote, fs::exists(work_ / "tex" / name)) << name;
    written += wrote, refused += failed;
  }
  EXPECT_GT(written, 0u);
  EXPECT_GT(refused, 0u);
  EXPECT_TRUE(temporaries("tex").empty());

  // capture: the frames past the limit are reported, and the run ends with status 1.
  fs::create_directory(work_ / "frames");
  const ToolRun capture = bash("cd \"$BIN\" && ulimit -f 40 && exec ./capture --frames 2 --shots 1,2 --out " + path("frames"));
  EXPECT_EQ(capture.status, 1) << capture.err;
  for (const char* name : {"frame_0001.png", "frame_0002.png"})
    EXPECT_EQ(count(capture.err, "capture: cannot write " + path("frames") + "/" + name + ": File too large\n"), 1u)
        << capture.err;
  EXPECT_TRUE(fs::is_empty(work_ / "frames"));
}

// A heap too small for one file of a batch: that file's line says so, and the next file is still
// reported. (The GIF layer would otherwise end the program at once.)
TEST_F(ToolsUnderFaults, AHeapTooSmallForOneFileFailsThatFileAlone) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit leaves AddressSanitizer no room";
  const Bytes gif = deep_lzw_gif();
  std::ofstream(path("deep.gif"), std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), long(gif.size()));
  noise_png("small.png", 16, 16, 1);
  const ToolRun info = bash("ulimit -v 250000; \"$BIN/imgconv\" info deep.gif small.png");
  EXPECT_EQ(info.status, 1) << info.err;
  std::istringstream lines(info.out);
  std::string deep, small, more;
  std::getline(lines, deep);
  std::getline(lines, small);
  EXPECT_FALSE(std::getline(lines, more));
  EXPECT_NE(deep.find("\"file\": \"deep.gif\""), std::string::npos) << deep;
  EXPECT_NE(deep.find("out of memory"), std::string::npos) << deep;
  EXPECT_NE(small.find("\"result\": 0"), std::string::npos) << small;
  EXPECT_NE(small.find("\"file\": \"small.png\""), std::string::npos) << small;
  EXPECT_FALSE(fs::exists(work_ / "apperror.txt"));

  fs::create_directory(work_ / "out");
  const ToolRun convert = bash("ulimit -v 250000; \"$BIN/imgconv\" convert deep.gif small.png -o out");
  EXPECT_EQ(convert.status, 1);
  EXPECT_NE(convert.err.find("imgconv: deep.gif: GIF: out of memory"), std::string::npos) << convert.err;
  EXPECT_EQ(read_image(path("out/small.png")).result, IMAGE_OK) << convert.err;
}

// SIGTERM and SIGINT in the middle of a batch end imgconv with 143 and 130; the file being
// written goes with its temporary, the files already done stay whole.
TEST_F(ToolsUnderFaults, AnInterruptInTheMiddleOfABatchLeavesNoTemporary) {
  std::string inputs;
  for (int i = 0; i < 8; ++i) {
    noise_png("in" + std::to_string(i) + ".png", 1024, 1024, i);
    inputs += " in" + std::to_string(i) + ".png";
  }
  struct Case {
    const char* signal;
    int status;
  } cases[] = {{"TERM", 143}, {"INT", 130}, {"TERM", 143}, {"INT", 130}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    fs::remove_all(work_ / "out");
    fs::create_directory(work_ / "out");
    // The signal comes while the second file is being written (job control on, so that the
    // program is not started with SIGINT ignored, as a shell's background job would be).
    const ToolRun run = bash("set -m\n\"$BIN/imgconv\" convert" + inputs + " -o out 2> err & pid=$!\n"
                             "until ! kill -0 $pid 2> /dev/null || { grep -q '\\[2/8\\]' err 2> /dev/null && compgen -G 'out/*.tmp-*' > /dev/null; }; do :; done\n"
                             "kill -" + std::string(c.signal) + " $pid; wait $pid; echo $?");
    EXPECT_EQ(run.out, std::to_string(c.status) + "\n") << slurp(path("err"));
    EXPECT_EQ(temporaries("out"), std::vector<std::string>());
    for (const auto& entry : fs::directory_iterator(work_ / "out")) {
      const Read r = read_image(entry.path().string());
      EXPECT_EQ(r.result, IMAGE_OK) << entry.path();
      EXPECT_EQ(r.width, 1024u) << entry.path();
    }
  }
}

// A failed write says why in imgconv's one line, with no message of libpng's or libjpeg's of its
// own; standard input's line names the reader its content chose.
TEST_F(ToolsUnderFaults, MessagesCarryTheReasonAndTheReader) {
  noise_png("big.png", 512, 512, 5);
  for (const char* type : {"png", "jpg", "bmp"}) {
    SCOPED_TRACE(type);
    const ToolRun full = bash(std::string("\"$BIN/imgconv\" convert big.png - --to ") + type + " > /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "imgconv: big.png: cannot write to standard output: No space left on device\n");
  }
  struct Case {
    const char* type;
    const char* reader;
  } cases[] = {{"png", "PNG"}, {"tga", "TGA"}, {"bmp", "BMP"}, {"jpg", "JPEG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string file = std::string("small.") + c.type;
    const ToolRun info = bash("\"$BIN/imgconv\" convert big.png " + file + " && \"$BIN/imgconv\" info - < " + file);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("\"reader\": \"") + c.reader + "\""), std::string::npos) << info.out;
  }
}

// capture finishes the frame under way after a first signal; a second one, even while a frame
// is being written, ends it only once that file is whole, so no temporary is left.
TEST_F(ToolsUnderFaults, ASecondSignalWhileCaptureWritesLeavesNoTemporary) {
  fs::create_directory(work_ / "frames");
  std::string shots = "1";
  for (int frame = 2; frame <= 200; ++frame) shots += "," + std::to_string(frame);
  const ToolRun run = bash("set -m\ncd \"$BIN\"\n./capture --frames 200 --shots " + shots + " --out " +
                           path("frames") + " > /dev/null 2> " + path("err") +
                           " & pid=$!\n"
                           "until ! kill -0 $pid 2> /dev/null || compgen -G '" + path("frames") + "/frame_*.png.tmp-*' > /dev/null; do :; done\n"
                           "kill -TERM $pid; sleep 0.01; kill -TERM $pid; wait $pid; echo $?");
  EXPECT_EQ(run.out, "143\n") << slurp(path("err"));
  EXPECT_EQ(temporaries("frames"), std::vector<std::string>());
  for (const auto& entry : fs::directory_iterator(work_ / "frames")) {
    const Read r = read_image(entry.path().string());
    EXPECT_EQ(r.result, IMAGE_OK) << entry.path();
    EXPECT_EQ(r.width, 1024u) << entry.path();
  }
}
