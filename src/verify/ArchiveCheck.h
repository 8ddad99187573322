// The check of one archive or set: every entry that the central directory
// lists is looked for where it says, and its local header, its data and its
// data descriptor are held against what the directory says of it.
//
// The entries are visited in the order of their places, so a set is read
// once, front to back, each volume after the one before (on removable disks,
// each disk is asked for once). Every byte from the start of the set to the
// central directory must belong to exactly one entry: a byte that belongs to
// none, or an entry that begins inside the one before it, is a problem, and
// an entry that overlaps another is not decompressed, so that no byte of the
// set is inflated twice. A swapped, damaged or foreign volume shows as data
// whose CRC-32 does not match, as a local header that is missing or names
// another entry or disagrees with the directory, or as bytes that belong to
// no entry.
#pragma once

#include <cstdint>
#include <vector>

#include "verify/CentralDirectory.h"
#include "verify/DataCheck.h"
#include "verify/Findings.h"
#include "verify/SetReader.h"
#include "verify/WrittenData.h"

namespace qzs {
class TSpanning;
}

namespace qzs::verify {

class ArchiveCheck {
public:
    // entries are in the order of their places; the central directory
    // begins at centralStart. A set (isSet) begins with the span marker; a
    // single archive may have it, or bytes of its own before its first entry
    // (a self-extracting program, say). written: what the data of a single
    // archive came to as it was written (see WrittenData), where the check
    // then need not read it.
    ArchiveCheck(TSpanning& spanning, SetReader& reader, const CentralDirectory& entries,
                 Place centralStart, bool isSet, Findings& findings, const WrittenData* written = nullptr);

    // Checks every entry, telling the host of each as it begins and of its
    // bytes as they are read; a cancel raises 347.
    void Run();

private:
    // Per entry: the volumes its bytes lie on so far, for the reports.
    struct Span {
        std::int32_t first = 0;
        std::int32_t last = 0;
    };
    // What the local header says that shapes the rest of its entry.
    struct LocalFacts {
        std::uint16_t flags = 0;
        bool zip64Sizes = false;  // its descriptor, if any, has 8-byte sizes
    };
    void FindStart();
    void CheckEntry(const CentralEntry& entry, bool first);
    // Reads the local header at the reader's place and holds it against the
    // entry; false when there is none there (or it is another entry's).
    bool CheckLocalHeader(const CentralEntry& entry, Span& span, LocalFacts& local);
    // False when the data runs into the central directory.
    bool CheckData(const CentralEntry& entry, Span& span, const LocalFacts& local);
    // Holds what the data came to against what the directory says.
    void Judge(const CentralEntry& entry, const Span& span, const DataCheck::Result& result);
    void CheckDescriptor(const CentralEntry& entry, Span& span, const LocalFacts& local);
    // Skips count bytes of the entry's data, telling the host of them;
    // false when they run into the central directory.
    bool SkipData(const CentralEntry& entry, std::uint64_t count, Span& span);
    // Tells the host of count bytes dealt with, in pieces; a cancel raises 347.
    void TellBytes(std::uint64_t count);
    void Problem(MessageId id, const Span& span, const CentralEntry& entry,
                 const std::vector<std::string>& texts = {});

    TSpanning& s_;
    SetReader& reader_;
    const CentralDirectory& entries_;
    const Place centralStart_;
    const bool isSet_;
    Findings& findings_;
    const WrittenData* const written_;
    DataCheck data_;
    std::string checking_;              // the status text's start
    std::vector<std::uint8_t> record_;  // a local header's name and extra field
    // Where the bytes accounted for end: those of the entries checked so
    // far, from the start of the set.
    Place accountedTo_;
    // The entry before could not be followed past its place (no local
    // header there): the bytes up to the next entry are not known to
    // belong to no entry.
    bool lost_ = false;
};

}  // namespace qzs::verify
