// Paths as the system takes them, file kinds, and where the running program lies. Paths are
// UTF-8 on every system (core/utf8_paths.h), and may be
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
// resolved, in UTF-8; empty when the system cannot tell.
std::string platform_executable_dir();
