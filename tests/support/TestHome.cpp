#include "TestHome.h"

#include <stdlib.h>

#include <filesystem>

namespace qzs::test {

namespace {

class PrivateHome {
public:
    PrivateHome() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qzs-home-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        // GLib reads both once, at its first use, which comes later.
        ::setenv("HOME", path_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
    }
    ~PrivateHome() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    std::string path_;
};

// Made before main, so before any test can reach GLib.
const PrivateHome gHome;

}  // namespace

const std::string& TestHome() { return gHome.path_; }

}  // namespace qzs::test
