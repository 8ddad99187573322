// Fuzzes the end-record locator on an arbitrary input file, in both modes,
// and through IsLast, against a plain model of where the record must be
// found: within the tail a comment can fill, the signature nearest the end
// whose central directory checks out (ending where the end records begin),
// else the signature nearest the end.
//
// Input: one settings byte (bit 0: raise mode; bits 1-3: the disk label the
// last drive check read), then the file's bytes.
#include <algorithm>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "zip/Records.h"

namespace {

using namespace qzs;
using qzs::fuzz::Bytes;
using qzs::fuzz::Require;

constexpr const char* kPath = "C:\\input.zip";

struct Label {
    const char* text;
    std::int32_t number;
};
constexpr Label kLabels[] = {
    {"", 0}, {"PKBACK# 001", 1}, {"PKBACK# 002", 2}, {"PKBACK# 999", 999},
    {"PKBACK# 0A1", 0}, {"pkback# 003", 0}, {"BACKUP", 0}, {"PKBACK# 010", 10},
};

MessageId NotFoundMessage(const Bytes& file, std::int32_t labelNumber) {
    const bool firstVolume = file.size() >= 8 && ReadLe32(file.data()) == kSpanMarker &&
                             ReadLe32(file.data() + 4) == kLocalHeaderSignature;
    if (!firstVolume && labelNumber != 0) return msg::kNthDiskInSet;
    if (firstVolume) return labelNumber == 1 ? msg::kFirstDiskInSet : msg::kFirstFileInSet;
    return msg::kNotAValidZip;
}

std::vector<std::int32_t> ErrorCodes(const fuzz::Machine& m) {
    std::vector<std::int32_t> codes;
    for (const auto& e : m.host.Errors()) codes.push_back(e.code);
    return codes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t settings = input.Byte();
    const bool raise = (settings & 1) != 0;
    const Label& label = kLabels[(settings >> 1) & 7];
    const Bytes file = input.Rest();
    const fuzz::EndRecordModel expected = fuzz::LocateByModel(file);
    const std::vector<std::int32_t> expectedReports =
        expected.suspect ? std::vector<std::int32_t>{msg::kIncorrectDataAtEnd}
                         : std::vector<std::int32_t>{};

    fuzz::Machine m;
    m.sim.PutFile(kPath, file);
    m.spanning.InputName = kPath;
    m.spanning.VolumeLabel = label.text;

    EndRecord record;
    bool found = false;
    bool raised = false;
    MessageId raisedId = 0;
    try {
        found = m.spanning.LocateEndRecord(raise, record);
    } catch (const ExceptionSpanning& e) {
        raised = true;
        raisedId = e.Id();
    }
    Require(raise || !raised, "without raise nothing is raised");
    Require(!raise || found || raised, "with raise a miss is raised");
    Require(found == expected.found, "found exactly when the model finds a record");
    Require(m.spanning.InputFile != kNoFile, "the input stays open");
    if (found) {
        const auto encoded = record.Encode();
        Require(std::equal(encoded.begin(), encoded.end(), file.begin() + expected.at),
                "the record is the one the model takes");
        Require(m.spanning.ArchiveEnd == expected.archiveEnd, "ArchiveEnd is the logical end");
        Require(m.spanning.FileEnd == static_cast<std::int64_t>(file.size()),
                "FileEnd is the file's size");
    } else if (raise) {
        Require(raisedId == NotFoundMessage(file, label.number), "the miss names the volume");
    }
    Require(ErrorCodes(m) == expectedReports, "only suspect trailing data is reported");
    m.spanning.CloseFile(m.spanning.InputFile);
    Require(m.sim.OpenHandleCount() == 0, "nothing else stays open");

    // IsLast answers the same, reports the same and closes the file.
    m.host.messages.clear();
    m.host.log.clear();
    Require(m.spanning.IsLast(kPath) == expected.found, "IsLast agrees with the model");
    Require(ErrorCodes(m) == expectedReports, "IsLast reports only suspect trailing data");
    Require(m.sim.OpenHandleCount() == 0, "IsLast closes the file");
    return 0;
}
