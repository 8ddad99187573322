// Whole files of the real file system read and written in one go, for the
// tests that run the library on the POSIX platform.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "support/ZipBuilder.h"

namespace qzs::test {

// The file's bytes; none when it cannot be read.
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& content) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

}  // namespace qzs::test
