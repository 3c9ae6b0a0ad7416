// The folders the start-up sequence looks in for its textures: the working folder's
// "..\Textures\" first, then beside the executable, then the installed data folder, each once.
#include "app/texture_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Folders = std::vector<std::string>;

// A path written with '/' in the system's own separators.
std::string native(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

// The configured install folder, as the list gives it when there is no executable folder.
std::string installed() { return texture_folders("").back(); }

TEST(TextureFolders, WorkingFolderFirstThenBesideTheExecutableThenInstalled) {
#ifdef _WIN32
  // No install folder of the build's: a Windows program is unpacked anywhere.
  EXPECT_EQ(texture_folders(""), (Folders{"..\\Textures\\"}));
  // The archive keeps the textures beside bin, which the second folder already names.
  EXPECT_EQ(texture_folders("C:\\room\\bin"), (Folders{"..\\Textures\\", "C:\\room\\Textures\\"}));
#else
  EXPECT_EQ(texture_folders(""), (Folders{native("../Textures/"), installed()}));
  EXPECT_EQ(texture_folders("/opt/room/bin"),
            (Folders{"../Textures/", "/opt/room/Textures/", "/opt/room/share/dot3demo/Textures/", installed()}));
  // An unpacked package: the data folder beside usr/bin.
  EXPECT_EQ(texture_folders("/tmp/root/usr/bin")[2], "/tmp/root/usr/share/dot3demo/Textures/");
#endif
  // A trailing separator is not an extra level.
  EXPECT_EQ(texture_folders(native("/opt/room/bin/"))[1], native("/opt/room/Textures/"));
  // Nothing above the root to step back into.
  EXPECT_EQ(texture_folders(native("/"))[1], native("/../Textures/"));
}

#ifndef _WIN32
TEST(TextureFolders, AFolderReachedTwiceIsListedOnce) {
  // The executable installed where the build was configured to put it: its data folder is the
  // installed one.
  const std::string data = installed();
  const std::string suffix = "share/dot3demo/Textures/";
  ASSERT_GT(data.size(), suffix.size());
  ASSERT_EQ(data.substr(data.size() - suffix.size()), suffix);
  const std::string prefix = data.substr(0, data.size() - suffix.size());
  EXPECT_EQ(texture_folders(prefix + "bin"), (Folders{"../Textures/", prefix + "Textures/", data}));
}
#endif

}  // namespace
