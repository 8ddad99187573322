// A fresh directory under $TMPDIR (or /tmp) for one test, removed with
// everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qzs::test {

class TempDirectory {
public:
    TempDirectory() : TempDirectory(DefaultBase()) {}
    // A fresh directory below base instead.
    explicit TempDirectory(const std::string& base) {
        std::string pattern = base + "/qzs-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDirectory() {
        if (path_.empty()) return;
        std::error_code ignored;
        // Read-only entries must become writable again to be removable.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file below the directory and returns its path.
    std::string Put(const std::string& name, const std::string& content) const {
        const std::string file = *this / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    static std::string DefaultBase() {
        const char* base = std::getenv("TMPDIR");
        return base != nullptr && *base != '\0' ? base : "/tmp";
    }

    std::string path_;
};

}  // namespace qzs::test
