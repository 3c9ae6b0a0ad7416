// Paths as the system takes them, file kinds, and where the running program lies. Paths may be
// written Windows-style ("..\Textures\Font.png"): a backslash is taken as the directory
// separator (on Windows the path is passed on as it is). The image library opens and reads
// its files itself (image/file_bytes.h).
#pragma once
#include <string>

// The path for the system's file calls: backslashes become forward slashes (not on Windows).
std::string platform_native_path(const char* path);

// True when the path names a regular file (following links).
bool platform_is_regular_file(const char* path);

// The folder that holds the running executable, without a trailing separator, with its links
// resolved; empty when the system cannot tell. On Windows it is in the ANSI code page that
// fopen takes, and empty when the name has characters that the code page cannot hold.
std::string platform_executable_dir();
