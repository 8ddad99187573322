// A machine for joining sets: fixed drive C: for numbered volume files and
// removable drive A: whose disks the host swaps when it is asked for one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HostRecorder.h"
#include "support/SetCutter.h"
#include "support/ZipBuilder.h"
#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"
#include "platform/sim/SimPlatform.h"
#include "zip/Records.h"

namespace qzs::test {

// Date given to the last volume of a set, so that the output's date can be
// told apart from the default file time.
constexpr std::uint32_t kLastVolumeTime = (0x5A45u << 16) | 0x4321u;

class UnSpanFixture : public ::testing::Test {
public:
    UnSpanFixture() {
        sim.AddDrive('C', kDriveFixed);
        sim.AddDrive('A', kDriveRemovable);
        sim.MakeDirectory("C:\\sets");
        sim.MakeDirectory("C:\\out");
        spanning.UseMessageBoxes = false;
        host.answer = [this](const PromptEvent& e) { return SwapDisk(e); };
    }

    // Numbered files C:\sets\<stem>001.zip, ...; returns the last one's name.
    std::string PutNumbered(const std::vector<Bytes>& volumes, const std::string& stem = "arch") {
        std::string last;
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            last = "C:\\sets\\" + stem + VolumeDigits(static_cast<std::int32_t>(v)) + ".zip";
            sim.PutFile(last, volumes[v],
                        v + 1 == volumes.size() ? kLastVolumeTime : sim::kDefaultDosTime);
        }
        return last;
    }
    std::string NumberedName(std::int32_t volume, const std::string& stem = "arch") {
        return "C:\\sets\\" + stem + VolumeDigits(volume) + ".zip";
    }

    // One floppy per volume, labelled as a spanning run labels them, each
    // holding A:\arch.zip; the disk of volume `inDrive` (default: the last)
    // is in the drive when the join starts.
    void PutFloppies(const std::vector<Bytes>& volumes, int inDrive = -1) {
        disks.clear();
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            const sim::DiskId disk =
                sim.NewDisk(sim::kFloppyBytes, VolumeLabelFor(static_cast<std::int32_t>(v)));
            sim.Insert('A', disk);
            sim.PutFile("A:\\arch.zip", volumes[v],
                        v + 1 == volumes.size() ? kLastVolumeTime : sim::kDefaultDosTime);
            disks.push_back(disk);
        }
        sim.Insert('A', disks[inDrive < 0 ? disks.size() - 1 : static_cast<std::size_t>(inDrive)]);
    }

    // The host's answer to a disk request: puts the wanted disk in A: and
    // says OK. Volumes are counted from 1 in questions; kind 8 wants the last.
    std::int32_t SwapDisk(const PromptEvent& e) {
        if (disks.empty()) return kAnswerCancel;
        if (e.kind == kPromptInsertLastDisk) {
            sim.Insert('A', disks.back());
        } else if (e.kind == kPromptInsertVolumeOf && e.number >= 1 &&
                   static_cast<std::size_t>(e.number) <= disks.size()) {
            sim.Insert('A', disks[static_cast<std::size_t>(e.number - 1)]);
        } else {
            return kAnswerCancel;
        }
        return kAnswerOk;
    }

    // The host's answer to a spanning run's requests: a fresh blank disk of
    // the given capacity for each new volume, in A: (the disks are kept in
    // `disks` for the join).
    std::int32_t BlankDisk(const PromptEvent& e, std::uint64_t capacity = sim::kFloppyBytes) {
        if (e.kind != kPromptInsertVolume && e.kind != kPromptInsertVolumeOf) return kAnswerCancel;
        while (disks.size() < static_cast<std::size_t>(e.number)) disks.push_back(sim.NewDisk(capacity));
        sim.Insert('A', disks[static_cast<std::size_t>(e.number - 1)]);
        return kAnswerOk;
    }

    std::int32_t Join(const std::string& source, const std::string& target) {
        return spanning.UnSpan(source.c_str(), target.c_str());
    }

    std::vector<std::int32_t> ErrorCodes() const {
        std::vector<std::int32_t> codes;
        for (const auto& m : host.Errors()) codes.push_back(m.code);
        return codes;
    }

    sim::SimPlatform sim;
    TSpanning spanning{sim};
    HostRecorder host{spanning};
    std::vector<sim::DiskId> disks;
};

inline ZipEntrySpec Stored(const std::string& name, Bytes data) {
    ZipEntrySpec e;
    e.name = name;
    e.data = std::move(data);
    return e;
}

// An entry followed by a data descriptor; with zeroLocalSizes its local
// header carries 0 sizes, as archives written to a pipe have it.
inline ZipEntrySpec Described(const std::string& name, Bytes data, bool zeroLocalSizes) {
    ZipEntrySpec e = Stored(name, std::move(data));
    e.dataDescriptor = true;
    e.zeroLocalSizes = zeroLocalSizes;
    return e;
}

inline Bytes StoredArchive() {
    return ZipBuilder()
        .Add("readme.txt", "hello, spanned world")
        .Add(Stored("docs/big.bin", PatternBytes(30000, 7)))
        .Add("docs/", "")
        .Build();
}

// Archives of every shape a join must carry through unchanged.
struct NamedArchive {
    const char* name;
    Bytes bytes;
};

inline ZipEntrySpec WithNotes(ZipEntrySpec e, const std::string& extra, const std::string& comment) {
    e.extra = extra;
    e.comment = comment;
    return e;
}

inline std::vector<NamedArchive> VariedArchives() {
    return {
        {"stored entries", StoredArchive()},
        {"data descriptors",
         ZipBuilder()
             .Add(Described("piped.bin", PatternBytes(20000, 3), true))
             .Add(Described("sized.txt", ToBytes("sizes known"), false))
             .Add(Described("empty-piped", {}, true))
             .Build()},
        {"comments and extra fields",
         ZipBuilder()
             .Add(WithNotes(Stored("a.txt", PatternBytes(5000, 4)), std::string(300, 'x'),
                            "first entry"))
             .Add(WithNotes(Stored("b.txt", ToBytes("b")), "", std::string(500, 'c')))
             .Comment(std::string(1000, 'z'))
             .Build()},
        {"empty archive", ZipBuilder().Build()},
        {"empty archive with a comment", ZipBuilder().Comment("nothing inside").Build()},
        {"one entry", ZipBuilder().Add("only.txt", "just this").Build()},
        {"directories in names",
         ZipBuilder().Add("dir/", "").Add("dir/sub/", "").Add("dir/sub/file.txt", "deep").Build()},
    };
}

}  // namespace qzs::test
