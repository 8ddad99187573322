// What the command line needs to know about files before it hands them to
// the library, and how this system writes paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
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

// The size of the regular file at path; nothing when there is none.
std::optional<std::int64_t> RegularFileSize(const std::string& path);

// Bytes that this user may still write on the drive that holds, or would
// hold, a file at path (its directory must exist); nothing when unknown.
std::optional<std::int64_t> FreeSpaceBeside(const std::string& path);
// Whether a file at path lies on a drive of numbered volume files (a fixed
// or network drive: every drive on Linux) rather than on one of swapped
// removable disks.
bool OnNumberedFileDrive(const std::string& path);

// 64-bit positions in files opened with the C library; -1 / false on failure.
std::int64_t FileSizeOf(std::FILE* file);
bool SeekFile(std::FILE* file, std::int64_t offset);

// The characters that end a directory in a path ('/'; on Windows also '\').
const char* PathSeparators();
bool IsPathSeparator(char c);
// The separator put between a directory and a name.
char NativeSeparator();

}  // namespace zipspan
