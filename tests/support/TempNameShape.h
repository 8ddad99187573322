// IsTempFileName: whether a name has the shape of the temporary file names
// the platforms make: a given head (the directory, a separator and the first
// three characters of the prefix), one to four upper-case hexadecimal digits,
// and ".TMP". Matched by hand: std::regex, built with the sanitizers, makes
// GCC warn of maybe-uninitialized values inside the standard library.
#ifndef QZS_TEST_TEMP_NAME_SHAPE_H
#define QZS_TEST_TEMP_NAME_SHAPE_H

#include <cstddef>
#include <string_view>

namespace qzs::test {

inline bool IsTempFileName(std::string_view name, std::string_view head) {
    constexpr std::string_view kTail = ".TMP";
    if (name.size() < head.size() + 1 + kTail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - kTail.size()) != kTail) {
        return false;
    }
    const std::string_view digits = name.substr(head.size(), name.size() - head.size() - kTail.size());
    if (digits.empty() || digits.size() > 4) return false;
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace qzs::test

#endif
