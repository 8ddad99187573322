// A simulated machine for Span: a floppy drive A: whose disks the host swaps
// from inside its question callback, a fixed drive C: that holds the source,
// and a fixed drive D: for sets of numbered files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/HostRecorder.h"
#include "support/SpanSetCheck.h"
#include "support/ZipBuilder.h"
#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"

namespace qzs::test {

inline constexpr const char* kSource = "C:\\archive.zip";
inline constexpr const char* kFloppyTarget = "A:\\backup.zip";
inline constexpr const char* kNumberedTarget = "D:\\sets\\backup.zip";
// The source's last-write time (2025-01-17 14:00:00), unlike that of new files.
inline constexpr std::uint32_t kSourceTime = (0x5A31u << 16) | 0x7000u;

template <typename Platform = sim::SimPlatform>
class SpanMachine : public ::testing::Test {
protected:
    SpanMachine() : spanning(sim), host(spanning) {
        sim.AddDrive('A', kDriveRemovable);
        sim.AddDrive('C', kDriveFixed);
        sim.AddDrive('D', kDriveFixed);
        sim.MakeDirectory("D:\\sets");
        const std::uint8_t no = 0;
        spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
        host.answer = [this](const PromptEvent& e) { return Answer(e); };
    }

    // The host's side of the questions: a disk request is met with the next
    // disk of the queue (a fresh floppy once the queue is empty), the
    // overwrite and free-space questions with the scripted answers.
    std::int32_t Answer(const PromptEvent& e) {
        switch (e.kind) {
            case kPromptInsertVolumeOf:
            case kPromptInsertVolume: {
                sim::DiskId disk;
                if (!diskQueue.empty()) {
                    disk = diskQueue.front();
                    diskQueue.erase(diskQueue.begin());
                } else {
                    disk = sim.NewDisk(floppyCapacity);
                }
                sim.Insert('A', disk);
                inserted.push_back(disk);
                return kAnswerOk;
            }
            case kPromptOverwritePreviousDisk:
            case kPromptOverwriteFile:
                return overwriteAnswer ? overwriteAnswer(e) : kAnswerYes;
            case kPromptNotEnoughSpace:
                return noSpaceAnswer ? noSpaceAnswer(e) : kAnswerCancel;
            default:
                return -1;
        }
    }

    void PutSource(const Bytes& archive) { sim.PutFile(kSource, archive, kSourceTime); }

    std::int32_t SpanTo(const std::string& target) { return spanning.Span(kSource, target.c_str()); }

    void SetInt(std::int32_t property, std::int32_t value) { spanning.SetProperty(property, &value); }

    // The file of each disk inserted, in order; disks written twice (after a
    // No) appear once per insertion, missing files as empty volumes.
    std::vector<Bytes> FloppyVolumes(const std::string& name = kFloppyTarget) {
        std::vector<Bytes> out;
        for (sim::DiskId disk : inserted) {
            sim.Insert('A', disk);
            if (auto content = sim.FileContent(name)) out.push_back(*content);
        }
        return out;
    }

    // backup001.zip, backup002.zip, ... up to the first missing one.
    std::vector<Bytes> NumberedVolumes(const std::string& stem = "D:\\sets\\backup",
                                       const std::string& extension = ".zip") {
        std::vector<Bytes> out;
        for (int v = 0; v < 999; ++v) {
            char digits[4];
            std::snprintf(digits, sizeof digits, "%03d", v + 1);
            auto content = sim.FileContent(stem + digits + extension);
            if (!content) break;
            out.push_back(*content);
        }
        return out;
    }

    // What must hold after every Span, whatever its outcome.
    void ExpectCleanEnd() {
        ASSERT_FALSE(host.progress.empty());
        EXPECT_EQ(host.progress.back().code, kProgressEnd + 1);
        EXPECT_EQ(host.progress.back().number, 0);
        ASSERT_FALSE(sim.cursorChanges.empty());
        EXPECT_EQ(sim.cursorChanges.front(), Cursor::HourGlass);
        EXPECT_EQ(sim.cursorChanges.back(), Cursor::Default);
        EXPECT_FALSE(spanning.SpanActive);
        EXPECT_EQ(spanning.InputFile, kNoFile);
        EXPECT_EQ(spanning.OutputFile, kNoFile);
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
    }

    // The error reports the host received (non-zero codes).
    std::vector<std::int32_t> ErrorCodes() const {
        std::vector<std::int32_t> codes;
        for (const auto& m : host.Errors()) codes.push_back(m.code);
        return codes;
    }

    std::int64_t TotalBytes(const std::vector<Bytes>& volumes) const {
        std::int64_t total = 0;
        for (const auto& v : volumes) total += static_cast<std::int64_t>(v.size());
        return total;
    }

    Platform sim;
    TSpanning spanning;
    HostRecorder host;
    std::uint64_t floppyCapacity = sim::kFloppyBytes;
    std::vector<sim::DiskId> diskQueue;  // disks the host offers first, in order
    std::vector<sim::DiskId> inserted;   // every disk the host inserted, in order
    std::function<std::int32_t(const PromptEvent&)> overwriteAnswer;
    std::function<std::int32_t(const PromptEvent&)> noSpaceAnswer;
};

using SpanFixture = SpanMachine<>;

// Two stored entries, a.txt with 100 bytes and b.txt with 50.
inline Bytes TwoEntryArchive() {
    return ZipBuilder()
        .Add("a.txt", std::string(100, 'a'))
        .Add("b.txt", std::string(50, 'b'))
        .Build();
}

// One stored entry of n pattern bytes.
inline Bytes OneLargeEntry(std::size_t n, const std::string& name = "big.bin") {
    ZipEntrySpec e;
    e.name = name;
    e.data = PatternBytes(n);
    return ZipBuilder().Add(e).Build();
}

}  // namespace qzs::test
