#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qzs::fuzz {

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "unsound outcome: %s\n", what);
    std::abort();
}

Machine::Machine() {
    sim.AddDrive('A', kDriveRemovable);
    sim.AddDrive('C', kDriveFixed);
    sim.AddDrive('D', kDriveFixed);
    sim.MakeDirectory("C:\\sets");
    sim.MakeDirectory("C:\\out");
    sim.MakeDirectory("D:\\sets");
    const std::uint8_t no = 0;
    spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
}

void RequireCleanEnd(const Machine& machine, std::int32_t result) {
    Require(result == QZS_RESULT_OK || result == QZS_RESULT_FAILED ||
                result == QZS_RESULT_OUT_OF_MEMORY,
            "the result is 0, -7 or -8 (-9 means an exception nobody expected)");
    Require(!machine.host.progress.empty() &&
                machine.host.progress.back().code == kProgressEnd + 1,
            "the end event comes last");
    Require(machine.spanning.InputFile == kNoFile && machine.spanning.OutputFile == kNoFile,
            "the input and output fields are closed");
    Require(machine.sim.OpenHandleCount() == 0, "no file stays open");
    Require(!machine.sim.cursorChanges.empty() &&
                machine.sim.cursorChanges.back() == Cursor::Default,
            "the cursor is reset");
    Require(result == QZS_RESULT_OK || !machine.host.Errors().empty(),
            "a failure is reported to the host");
}

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kEndRecordSize);
constexpr std::int64_t kLongestTail = kRecord + 65535;

bool SignatureAt(const Bytes& file, std::int64_t p) {
    return p >= 0 && p + 4 <= static_cast<std::int64_t>(file.size()) &&
           ReadLe32(file.data() + p) == kEndRecordSignature;
}

}  // namespace

EndRecordModel LocateByModel(const Bytes& file) {
    EndRecordModel e;
    const auto size = static_cast<std::int64_t>(file.size());
    if (size < kRecord) return e;
    if (SignatureAt(file, size - kRecord)) {
        e.found = true;
        e.at = size - kRecord;
        e.archiveEnd = size;
        return e;
    }
    const std::int64_t tailStart = size - std::min(size, kLongestTail);
    for (std::int64_t p = size - kRecord - 1; p >= tailStart; --p) {
        if (!SignatureAt(file, p)) continue;
        e.found = true;
        e.at = p;
        e.archiveEnd = p + kRecord + ReadLe16(file.data() + p + 20);
        e.suspect = e.archiveEnd != size;
        if (e.archiveEnd < size && size - e.archiveEnd < 512 && size % 512 == 0) {
            e.suspect = std::any_of(file.begin() + e.archiveEnd, file.end(),
                                    [](std::uint8_t b) { return b != 0; });
        }
        return e;
    }
    return e;
}

bool SameNameIgnoringCase(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    const auto fold = [](std::uint8_t c) -> std::uint8_t {
        return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
    };
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] == 0 || b[i] == 0) return a[i] == b[i];  // a name ends at a NUL
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace qzs::fuzz
