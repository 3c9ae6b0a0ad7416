// Paths and arguments are UTF-8 strings on every system. On Windows the programs take their
// command line as UTF-16 (the ANSI code page cannot hold every name) and open files by their
// UTF-16 names; these are the conversions and the calls that do it.
#pragma once
#include <cstdio>
#include <string>

#ifdef _WIN32
// text as UTF-16; empty when it is not valid UTF-8.
std::wstring utf8_to_wide(const std::string& text);
// UTF-16 as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string wide_to_utf8(const wchar_t* text, size_t length);
std::string wide_to_utf8(const std::wstring& text);
#endif

// fopen of a UTF-8 path (_wfopen on Windows).
FILE* utf8_fopen(const char* path, const char* mode);

// Replaces argc and argv with the program's arguments as UTF-8. On Windows they come from the
// UTF-16 command line, and with expandWildcards an argument that is not an option and has '*' or
// '?' in its last part becomes the names that match it, sorted, with the folder part it was
// written with (as a Unix shell gives them); a pattern that matches nothing stays as it is.
// Elsewhere the arguments are UTF-8 already and stay as they are. The strings live to the end
// of the program. On Windows, text written to a console is then shown as UTF-8.
void utf8_arguments(int* argc, char*** argv, bool expandWildcards = false);
