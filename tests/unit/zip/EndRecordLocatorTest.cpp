// Finding an archive's end record: the quick test at the very end, the
// backward scan of the tail, suspect data after the end, the messages when
// nothing is found, and failures of the input.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"
#include "support/HostRecorder.h"
#include "support/ZipBuilder.h"

namespace qzs {
namespace {

using test::Bytes;
using test::HostRecorder;
using test::PatternBytes;
using test::ToBytes;
using test::ZipBuilder;

const char* const kPath = "C:\\archive.zip";

// The simulated machine, with a way to make one seek fail and to stand a
// file of any size in for the one at kPath: its last bytes are given, all
// before them read as zero.
class FaultySim : public sim::SimPlatform {
public:
    int failSeekAt = 0;  // the n-th following Seek fails; 0 = none
    std::optional<std::int64_t> virtualSize;
    Bytes virtualTail;
    int reads = 0;

    FileHandle OpenRead(const std::string& path) override {
        const FileHandle h = SimPlatform::OpenRead(path);
        if (virtualSize && h != kNoFile) {
            virtualHandle_ = h;
            position_ = 0;
        }
        return h;
    }
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override {
        if (failSeekAt > 0 && --failSeekAt == 0) return -1;
        if (file != virtualHandle_) return SimPlatform::Seek(file, offset, origin);
        const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                                  : origin == SeekOrigin::Current ? position_
                                                                  : *virtualSize;
        if (base + offset < 0) return -1;
        return position_ = base + offset;
    }
    std::int64_t GetFileSize(FileHandle file) override {
        return file == virtualHandle_ ? *virtualSize : SimPlatform::GetFileSize(file);
    }
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override {
        ++reads;
        if (file != virtualHandle_) return SimPlatform::Read(file, buffer, count);
        auto* out = static_cast<std::uint8_t*>(buffer);
        const std::int64_t tailStart = *virtualSize - static_cast<std::int64_t>(virtualTail.size());
        std::int32_t n = 0;
        for (; n < count && position_ < *virtualSize; ++n, ++position_) {
            out[n] = position_ >= tailStart ? virtualTail[position_ - tailStart] : 0;
        }
        return n;
    }

private:
    FileHandle virtualHandle_ = kNoFile;
    std::int64_t position_ = 0;
};

class EndRecordLocator : public ::testing::Test {
protected:
    EndRecordLocator() {
        sim.AddDrive('C', kDriveFixed);
        spanning.InputName = kPath;
    }

    // Runs the locator on a file of these bytes.
    bool Locate(const Bytes& content, bool raise = false) {
        Put(content);
        return spanning.LocateEndRecord(raise, record);
    }

    // Replaces the file, closing what an earlier call left open.
    void Put(const Bytes& content) {
        spanning.CloseFile(spanning.InputFile);
        sim.PutFile(kPath, content);
    }

    // What the locator raises on a file of these bytes.
    std::optional<ExceptionSpanning> Raised(const Bytes& content) {
        try {
            Locate(content, true);
        } catch (const ExceptionSpanning& e) {
            return e;
        }
        return std::nullopt;
    }

    // The input stays open after every outcome but a failed open.
    void ExpectInputOpen() {
        EXPECT_NE(spanning.InputFile, kNoFile);
        EXPECT_EQ(sim.OpenHandleCount(), 1u);
    }

    FaultySim sim;
    TSpanning spanning{sim};
    HostRecorder host{spanning};
    EndRecord record;
};

Bytes Archive(const std::string& comment = "") {
    return ZipBuilder().Add("a.txt", "alpha").Add("dir/b.txt", "bravo bravo").Comment(comment).Build();
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An end record on its own.
Bytes EndRecordBytes(std::uint16_t totalEntries, std::uint16_t commentLength) {
    EndRecord r;
    r.Signature = kEndRecordSignature;
    r.EntriesOnDisk = r.TotalEntries = totalEntries;
    r.CommentLength = commentLength;
    const auto encoded = r.Encode();
    return Bytes(encoded.begin(), encoded.end());
}

// An archive whose comment makes it exactly size bytes long.
Bytes ArchiveOfSize(std::size_t size) {
    const std::size_t bare = Archive().size();
    return Archive(std::string(size - bare, 'c'));
}

TEST_F(EndRecordLocator, AnArchiveWithoutCommentIsFoundByOneReadAtItsEnd) {
    const Bytes zip = Archive();
    sim.PutFile(kPath, zip);
    sim.reads = 0;
    ASSERT_TRUE(spanning.LocateEndRecord(false, record));
    EXPECT_EQ(record.Signature, kEndRecordSignature);
    EXPECT_EQ(record.TotalEntries, 2);
    EXPECT_EQ(spanning.ArchiveEnd, static_cast<std::int32_t>(zip.size()));
    EXPECT_EQ(spanning.FileEnd, static_cast<std::int32_t>(zip.size()));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_LE(sim.reads, 2);  // the start (for the first-volume test) and the last 22 bytes
    ExpectInputOpen();
}

TEST_F(EndRecordLocator, ARecordAtTheVeryEndIsTakenWhateverCommentLengthItClaims) {
    // Only the scan weighs the comment length; the quick test does not.
    const Bytes file = Concat(ToBytes("junk"), EndRecordBytes(4, 300));
    ASSERT_TRUE(Locate(file));
    EXPECT_EQ(record.CommentLength, 300);
    EXPECT_EQ(spanning.ArchiveEnd, static_cast<std::int32_t>(file.size()));
    EXPECT_TRUE(host.messages.empty());
}

// Found by the scan: where the logical end lies and whether 264 is reported.
TEST_F(EndRecordLocator, TheScanFindsTheRecordAndJudgesWhatFollowsIt) {
    struct Case {
        const char* what;
        Bytes file;
        std::int64_t archiveEnd;
        bool suspect;
    };
    const Bytes commented = Archive("ten bytes!");
    const Bytes sized = ArchiveOfSize(924);  // + 100 zero bytes = 1024
    Bytes oneNonZero = Concat(sized, Bytes(100, 0));
    oneNonZero[oneNonZero.size() - 37] = 1;
    const Bytes sized600 = ArchiveOfSize(1448);  // + 600 = 2048
    const Bytes sized511 = ArchiveOfSize(1025);  // + 511 = 1536
    const std::vector<Case> cases = {
        {"10-byte comment", commented, static_cast<std::int64_t>(commented.size()), false},
        {"100 zero bytes to a multiple of 512", Concat(sized, Bytes(100, 0)), 924, false},
        {"511 zero bytes to a multiple of 512", Concat(sized511, Bytes(511, 0)), 1025, false},
        {"one of the 100 bytes not zero", oneNonZero, 924, true},
        {"600 zero bytes to a multiple of 512", Concat(sized600, Bytes(600, 0)), 1448, true},
        {"100 zero bytes, size not a multiple of 512", Concat(ArchiveOfSize(925), Bytes(100, 0)),
         925, true},
        {"comment longer than the file",
         Concat(Concat(ToBytes("head"), EndRecordBytes(0, 40)), ToBytes("only")), 4 + 22 + 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.messages.clear();
        ASSERT_TRUE(Locate(c.file));
        EXPECT_EQ(record.Signature, kEndRecordSignature);
        EXPECT_EQ(spanning.ArchiveEnd, c.archiveEnd);
        EXPECT_EQ(spanning.FileEnd, static_cast<std::int32_t>(c.file.size()));
        if (c.suspect) {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].code, 264);
            EXPECT_EQ(host.messages[0].text, "Incorrect data at the end of the zipfile!");
        } else {
            EXPECT_TRUE(host.messages.empty());
        }
        ExpectInputOpen();
    }
}

TEST_F(EndRecordLocator, SuspectDataIsReportedWhenRaisingToo) {
    ASSERT_TRUE(Locate(Concat(Archive(), ToBytes("trailing")), true));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].code, 264);
}

// A comment may hold an end record of its own (or bytes that read as one).
// The record nearest the end whose central directory ends where it begins
// is the archive's; only when no record's does is the nearest taken.
TEST_F(EndRecordLocator, AnEndRecordInsideTheCommentLosesToTheOneWhoseDirectoryIsThere) {
    // The comment carries a record of its own, 8 bytes before the end.
    Bytes comment = Concat(ToBytes("comment:"), EndRecordBytes(77, 8));
    comment = Concat(comment, ToBytes("12345678"));
    const Bytes zip = Archive(std::string(comment.begin(), comment.end()));
    ASSERT_TRUE(Locate(zip));
    EXPECT_EQ(record.TotalEntries, 2);
    EXPECT_EQ(record.CommentLength, comment.size());
    EXPECT_EQ(spanning.ArchiveEnd, static_cast<std::int64_t>(zip.size()));
    EXPECT_EQ(spanning.EndRecordOffset, static_cast<std::int64_t>(zip.size() - comment.size() - kEndRecordSize));
    EXPECT_TRUE(host.messages.empty());

    // The copy at the very end, where the quick test looks first.
    const Bytes atTheEnd = Archive(std::string(kEndRecordSize, 'q'));
    Bytes copied = atTheEnd;
    std::copy(copied.end() - 2 * kEndRecordSize, copied.end() - kEndRecordSize, copied.end() - kEndRecordSize);
    ASSERT_TRUE(Locate(copied));
    EXPECT_EQ(record.CommentLength, kEndRecordSize);
    EXPECT_EQ(spanning.EndRecordOffset, static_cast<std::int64_t>(copied.size() - 2 * kEndRecordSize));

    // Neither checks out: the nearest is taken, as it always was.
    Bytes broken = zip;
    WriteLe32(&broken[zip.size() - comment.size() - kEndRecordSize + 12], 1);  // the directory's size
    ASSERT_TRUE(Locate(broken));
    EXPECT_EQ(record.TotalEntries, 77);
    EXPECT_EQ(spanning.ArchiveEnd, static_cast<std::int64_t>(zip.size()));
}

TEST_F(EndRecordLocator, TheScanReachesExactlyTheLongestCommentBack) {
    const Bytes longest = Archive(std::string(65535, 'c'));
    ASSERT_TRUE(Locate(longest));
    EXPECT_EQ(record.CommentLength, 65535);
    EXPECT_EQ(spanning.ArchiveEnd, static_cast<std::int32_t>(longest.size()));
    EXPECT_TRUE(host.messages.empty());

    // One byte further back is out of reach.
    EXPECT_FALSE(Locate(Concat(longest, Bytes(1, 'x'))));
    EXPECT_TRUE(host.messages.empty());
    ExpectInputOpen();
}

TEST_F(EndRecordLocator, FilesTooShortForARecordHoldNone) {
    for (std::size_t size : {0, 1, 4, 8, 21}) {
        SCOPED_TRACE(size);
        // Even the start of a record, cut short.
        Bytes file = EndRecordBytes(1, 0);
        file.resize(size);
        EXPECT_FALSE(Locate(file));
        EXPECT_TRUE(host.messages.empty());
        ExpectInputOpen();
        const auto e = Raised(file);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Id(), 376);
    }
    EXPECT_FALSE(Locate(Bytes(22, 0)));
    EXPECT_TRUE(Locate(EndRecordBytes(0, 0)));  // a record alone is an empty archive
}

TEST_F(EndRecordLocator, NotFoundNamesWhatTheInputIs) {
    // A first volume: the marker and a local header, and no end record.
    const Bytes firstVolume = Concat(Bytes{0x50, 0x4B, 0x07, 0x08}, ZipBuilder().Add("a", "x").Build());
    Bytes firstVolumeCut(firstVolume.begin(), firstVolume.begin() + 4 + 30 + 2);
    const Bytes middleVolume = PatternBytes(3000);
    const Bytes markerOnly = Concat(Bytes{0x50, 0x4B, 0x07, 0x08}, Bytes(100, 0));

    struct Case {
        const char* label;
        Bytes file;
        MessageId id;
        std::string text;
    };
    const std::string first = "This is the first disk in a set,\nplease insert the last disk";
    const std::string firstFile = "This is the first file in a set,\nplease choose the last file of this set";
    const std::string invalid = "This archive is not a valid Zip archive";
    const std::vector<Case> cases = {
        {"PKBACK# 001", firstVolumeCut, 377, first},
        {"", firstVolumeCut, 385, firstFile},
        {"PKBACK# 002", firstVolumeCut, 385, firstFile},
        {"PKBACK# 002", middleVolume, 378, "This is the 2th disk in a set,\nplease insert the last disk"},
        {"PKBACK# 012", markerOnly, 378, "This is the 12th disk in a set,\nplease insert the last disk"},
        {"PKBACK# 001", middleVolume, 378, "This is the 1th disk in a set,\nplease insert the last disk"},
        {"PKBACK# 000", middleVolume, 376, invalid},
        {"PKBACK# x01", middleVolume, 376, invalid},
        {"PKBACK#001", middleVolume, 376, invalid},
        {"pkback# 002", middleVolume, 376, invalid},
        {"", middleVolume, 376, invalid},
        {"", markerOnly, 376, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("label \"") + c.label + "\", expecting " + std::to_string(c.id));
        spanning.VolumeLabel = c.label;
        host.messages.clear();
        EXPECT_FALSE(Locate(c.file));
        EXPECT_TRUE(host.messages.empty());
        const auto e = Raised(c.file);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Id(), c.id);
        EXPECT_EQ(e->Message(), c.text);
        EXPECT_TRUE(host.messages.empty());
        ExpectInputOpen();
    }
}

TEST_F(EndRecordLocator, AFileThatCannotBeOpenedIsReportedOnlyWhenNotRaising) {
    spanning.InputName = "C:\\missing.zip";
    EXPECT_FALSE(spanning.LocateEndRecord(false, record));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].code, 342);
    EXPECT_EQ(host.messages[0].text, "Could not open zip file");
    EXPECT_EQ(spanning.InputFile, kNoFile);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);

    host.messages.clear();
    try {
        spanning.LocateEndRecord(true, record);
        FAIL() << "nothing raised";
    } catch (const ExceptionSpanning& e) {
        EXPECT_EQ(e.Id(), 341);
        EXPECT_EQ(e.Message(), "Input file does not exist");
    }
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(spanning.InputFile, kNoFile);
}

TEST_F(EndRecordLocator, FailuresOfTheScanRaiseOrAnswerFalseSilently) {
    struct Case {
        const char* what;
        int failSeekAt;
        int failReadAt;
        MessageId id;
    };
    // Seeks: the start, the quick test, the scan. Reads: the start, the
    // quick test, the scan.
    const std::vector<Case> cases = {
        {"seek of the scan fails", 3, 0, 348},
        {"seek of the quick test fails", 2, 0, 348},
        {"read of the scan fails", 0, 3, 351},
    };
    const Bytes commented = Archive("a comment");
    for (const Case& c : cases) {
        for (bool raise : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (raise ? ", raising" : ", not raising"));
            host.messages.clear();
            Put(commented);
            sim.failSeekAt = c.failSeekAt;
            sim.failReadAt = c.failReadAt;
            if (raise) {
                try {
                    spanning.LocateEndRecord(true, record);
                    ADD_FAILURE() << "nothing raised";
                } catch (const ExceptionSpanning& e) {
                    EXPECT_EQ(e.Id(), c.id);
                }
            } else {
                EXPECT_FALSE(spanning.LocateEndRecord(false, record));
            }
            EXPECT_TRUE(host.messages.empty());
            ExpectInputOpen();
            sim.failSeekAt = 0;
            sim.failReadAt = 0;
        }
    }
}

// Inputs of 2 GiB and more are searched like any other: their offsets and
// sizes are 64-bit.
TEST_F(EndRecordLocator, InputsBeyondThirtyTwoBitOffsetsAreSearchedLikeAnyOther) {
    for (std::int64_t size : {std::int64_t{1} << 31, (std::int64_t{1} << 32) + 5, std::int64_t{1} << 40}) {
        SCOPED_TRACE(size);
        Put(Bytes(1, 0));
        sim.virtualSize = size;

        // Ending with its record.
        sim.virtualTail = EndRecordBytes(3, 0);
        ASSERT_TRUE(spanning.LocateEndRecord(false, record));
        EXPECT_EQ(record.TotalEntries, 3);
        EXPECT_EQ(spanning.ArchiveEnd, size);
        EXPECT_EQ(spanning.FileEnd, size);
        EXPECT_EQ(spanning.EndRecordOffset, size - 22);

        // A comment that claims more than the file holds.
        sim.virtualTail = Concat(EndRecordBytes(3, 65535), ToBytes("short"));
        host.messages.clear();
        ASSERT_TRUE(spanning.LocateEndRecord(true, record));
        EXPECT_EQ(spanning.ArchiveEnd, size - 27 + 22 + 65535);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].code, 264);
    }
}

TEST_F(EndRecordLocator, ARepeatedCallHoldsOneHandleOnly) {
    sim.PutFile(kPath, Archive());
    ASSERT_TRUE(spanning.LocateEndRecord(false, record));
    ASSERT_TRUE(spanning.LocateEndRecord(false, record));
    EXPECT_EQ(sim.OpenHandleCount(), 1u);
    spanning.CloseFile(spanning.InputFile);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace qzs
