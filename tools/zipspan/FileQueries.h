// What the command line needs to know about files before it hands them to
// the library, and how this system writes paths.
#pragma once

#include <string>
#include <vector>

namespace zipspan {

bool IsDirectory(const std::string& path);
// Anything by that name, a dangling link included.
bool Exists(const std::string& path);
// Both name one existing file (through links, other spellings or hard links).
bool SameFile(const std::string& a, const std::string& b);
// The names in the directory that would hold a file at path (the current
// directory when path names none): into names, which stays empty when there
// is no such directory. False when the directory is there but cannot be read.
bool NamesBeside(const std::string& path, std::vector<std::string>& names);

// The characters that end a directory in a path ('/'; on Windows also '\').
const char* PathSeparators();
bool IsPathSeparator(char c);
// The separator put between a directory and a name.
char NativeSeparator();

}  // namespace zipspan
