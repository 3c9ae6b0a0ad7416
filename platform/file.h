// Whole-file reads and fopen for the image readers, and where the running program lies. Paths
// may be written Windows-style ("..\Textures\Font.png"): a backslash is taken as the directory
// separator (on Windows the path is passed on as it is).
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// The path for the system's file calls: backslashes become forward slashes (not on Windows).
std::string platform_native_path(const char* path);

// fopen of platform_native_path(path). A mode for reading only ("r", "rb") opens regular files
// only: anything else (a directory, a FIFO, a device) gives null at once, without blocking.
FILE* platform_fopen(const char* path, const char* mode);

// Reads the whole file into a buffer from malloc (free it with free). Returns false, with
// *data null and *size 0, when the path is not a regular file, cannot be opened or read, or
// memory runs out.
bool platform_read_file(const char* path, unsigned char** data, size_t* size);

// True when the path names a regular file (following links).
bool platform_is_regular_file(const char* path);

// The folder that holds the running executable, without a trailing separator, with its links
// resolved; empty when the system cannot tell. On Windows it is in the ANSI code page that
// fopen takes, and empty when the name has characters that the code page cannot hold.
std::string platform_executable_dir();
