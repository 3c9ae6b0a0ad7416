// Where the programs find their textures, as a user starts them: capture run from a folder
// that has no ..\Textures\ draws the frame it draws from build/bin; copies of it laid out as the
// install and the Windows archive lay them out find their own; a texture found nowhere gets one
// line on stderr naming the folders, and the run goes on without it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kTextures[] = {"Font.png", "Corona2.png", "Fieldstone.dds", "FieldstoneBump.png", "wood.dds",
                                 "WoodBump.png"};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CaptureRun {
  int status;
  std::string err;
  std::string frame;  // frame_0001.png's bytes, empty when it was not written
};

// exe --frames 1 --shots 1 started from the folder `from`, its frame written into `out`.
CaptureRun capture(const fs::path& exe, const fs::path& from, const fs::path& out) {
  fs::create_directories(out);
  const fs::path err = out / "stderr";
  const std::string command = "cd '" + from.string() + "' && SDL_VIDEODRIVER=offscreen '" + exe.string() +
                              "' --frames 1 --shots 1 --out '" + out.string() + "' > /dev/null 2> '" + err.string() +
                              "'";
  const int status = std::system(command.c_str());
  return CaptureRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(err), slurp(out / "frame_0001.png")};
}

class TextureLookup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/texture_lookup_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    reference = new CaptureRun(capture(fs::path(TEST_BIN_DIR) / "capture", TEST_BIN_DIR, root / "reference"));
    ASSERT_EQ(reference->status, 0) << reference->err;
    ASSERT_FALSE(reference->frame.empty());
  }
  static void TearDownTestSuite() {
    delete reference;
    reference = nullptr;
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A copy of capture at root/case/binDir with the textures but those left out in
  // root/case/textureDir; returns the copy's path.
  static fs::path lay_out(const std::string& name, const std::string& binDir, const std::string& textureDir,
                          const std::vector<std::string>& leaveOut = {}) {
    const fs::path base = root / name;
    fs::create_directories(base / binDir);
    fs::create_directories(base / textureDir);
    fs::copy_file(fs::path(TEST_BIN_DIR) / "capture", base / binDir / "capture");
    for (const char* texture : kTextures) {
      bool skip = false;
      for (const std::string& l : leaveOut) skip |= l == texture;
      if (!skip) fs::copy_file(fs::path(TEST_TEXTURE_DIR) / texture, base / textureDir / texture);
    }
    return base / binDir / "capture";
  }

  // A working folder with no Textures folder beside it.
  static fs::path elsewhere() {
    const fs::path dir = root / "elsewhere" / "deeper";
    fs::create_directories(dir);
    return dir;
  }

  static fs::path root;
  static CaptureRun* reference;
};

fs::path TextureLookup::root;
CaptureRun* TextureLookup::reference = nullptr;

TEST_F(TextureLookup, StartedFromAnyFolderTheBuildsTexturesAreDrawn) {
  const CaptureRun run = capture(fs::path(TEST_BIN_DIR) / "capture", elsewhere(), root / "from_elsewhere");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.frame == reference->frame) << "the frame differs from the one taken in build/bin";
}

TEST_F(TextureLookup, CopiesLaidOutAsInstalledFindTheirOwnTextures) {
  struct Layout {
    const char* name;
    const char* bin;
    const char* textures;
  };
  const Layout layouts[] = {
      {"archive", "bin", "Textures"},                         // the Windows archive, a build tree
      {"package", "usr/bin", "usr/share/dot3demo/Textures"},  // an unpacked package
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const fs::path exe = lay_out(l.name, l.bin, l.textures);
    const CaptureRun run = capture(exe, elsewhere(), root / l.name / "out");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.frame == reference->frame) << "the frame differs from the one taken in build/bin";
  }
}

TEST_F(TextureLookup, ATextureFoundNowhereSaysWhereItWasLookedForAndTheRunGoesOn) {
  const fs::path exe = lay_out("missing", "bin", "Textures", {"Corona2.png"});
  const CaptureRun run = capture(exe, elsewhere(), root / "missing" / "out");
  EXPECT_EQ(run.status, 0);
  const std::string base = (root / "missing").string();
  const std::string line = "cannot find texture Corona2.png in ../Textures/, " + base + "/Textures/, " + base +
                           "/share/dot3demo/Textures/, ";
  EXPECT_EQ(run.err.compare(0, line.size(), line), 0) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  ASSERT_FALSE(run.frame.empty());
  EXPECT_FALSE(run.frame == reference->frame) << "the coronas are drawn without their texture";
}

}  // namespace
