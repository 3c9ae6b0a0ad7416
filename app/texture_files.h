// Where the demo's texture files are looked for: "..\Textures\" from the working folder as the
// demo has always read them, then beside the executable's folder, then the installed data folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

class Renderer;

// The folders, each ending in a separator, in which a texture file is looked for, in order:
// "..\Textures\" as written (relative to the working folder), the Textures folder beside
// exeDir, the installed data folder reached from exeDir as the install lays it out (so an
// unpacked package finds its own), and (not on Windows, where a program is unpacked anywhere)
// the data folder the build was configured to install into. A folder already listed is not listed twice; an empty exeDir drops the two beside it.
std::vector<std::string> texture_folders(const std::string& exeDir);

// The folders that start-up looks in when not empty; empty (as it is unless a test places its
// own textures) means texture_folders(platform_executable_dir()).
extern std::vector<std::string> texture_search_folders;

// addTexture of the file `name` from the first of the folders above where it is a regular file
// that reads, so that a damaged copy does not hide a good one. When none serves, the answer is
// -1 and one line of texture_problems names the path and the reason.
int32_t add_texture_file(Renderer& renderer, const char* name);

// The lines of the textures that could not be used since the last report.
extern std::string texture_problems;
// Tells the user the lines of texture_problems at once (platform_tell_user: stderr, or a message
// box where a Windows program has no console), and clears them.
void report_texture_problems(WindowHandle owner);
