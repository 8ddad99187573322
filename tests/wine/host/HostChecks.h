// A tiny check recorder for the Windows test programs (GoogleTest is not
// available to the cross build): every check prints one line, and the
// program's exit code is 1 when any check failed (77 is kept for a run
// whose checks could not be made, which the tests count as skipped).
#pragma once

#include <cstdio>
#include <string>

namespace wine_host {

class Checks {
public:
    bool That(bool ok, const std::string& what) {
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        std::fflush(stdout);
        if (!ok) ++failures_;
        return ok;
    }
    template <typename A, typename B>
    bool Equal(const A& actual, const B& expected, const std::string& what) {
        const bool ok = actual == expected;
        if (!ok) {
            std::printf("     got %s, expected %s\n", Show(actual).c_str(), Show(expected).c_str());
        }
        return That(ok, what);
    }
    int Summary() const {
        std::printf("%d failure(s)\n", failures_);
        return failures_ == 0 ? 0 : 1;
    }

private:
    static std::string Show(const std::string& s) { return "\"" + s + "\""; }
    static std::string Show(const char* s) { return s ? Show(std::string(s)) : "null"; }
    template <typename T>
    static std::string Show(const T& v) { return std::to_string(v); }

    int failures_ = 0;
};

}  // namespace wine_host
