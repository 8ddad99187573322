// Whole Span and UnSpan runs with one system call made to fail, swept over
// every call: for each kind of call (open, create, read, write, seek, ...)
// and each way it can go wrong, the first call fails, then the second, and
// so on until a run makes fewer calls of that kind than the one aimed at.
// The calls are counted as the run makes them, so the sweep holds however
// the operations batch their reads and writes.
//
// After every run: a failure ends with -7 and one of the messages that name
// what failed (or 347 when the host gave up asking for a disk), the final
// progress event is sent, no file is left open, the source archive or the
// source volumes are unchanged, a join leaves no partial output, and a span
// never writes over a volume it has already finished. A run that goes on
// despite the fault must end with a sound result: a complete set, or the
// joined archive byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/FaultyPlatform.h"
#include "support/HostRecorder.h"
#include "support/SetCutter.h"
#include "support/SpanSetCheck.h"
#include "support/ZipBuilder.h"
#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"
#include "platform/sim/SimPlatform.h"
#include "zip/Records.h"

namespace qzs::test {
namespace {

constexpr const char* kSource = "C:\\archive.zip";
constexpr std::uint32_t kSourceTime = (0x5A31u << 16) | 0x7000u;
constexpr std::uint32_t kLastVolumeTime = (0x5A45u << 16) | 0x4321u;
// Small volumes, so that a few kilobytes make a set of several.
constexpr std::int32_t kVolumeSize = 3000;
constexpr std::int32_t kMinFreeSpace = 1000;
// A host that is asked this often for a disk (or to retry a full one)
// gives up: a sticky fault must not keep a run going for ever.
constexpr int kPatience = 30;
// More counted calls than this in one run means the run is stuck in a loop.
constexpr int kRunawayCalls = 200000;

Bytes SweepArchive() {
    ZipEntrySpec readme;
    readme.name = "readme.txt";
    readme.data = PatternBytes(700, 1);
    readme.extra = std::string(12, 'x');
    readme.comment = "first entry";
    ZipEntrySpec big;
    big.name = "data/big.bin";
    big.data = PatternBytes(5000, 2);
    ZipEntrySpec piped;  // sizes only in the central directory
    piped.name = "piped.bin";
    piped.data = PatternBytes(1500, 3);
    piped.dataDescriptor = true;
    piped.zeroLocalSizes = true;
    ZipEntrySpec folder;
    folder.name = "empty/";
    return ZipBuilder().Add(readme).Add(big).Add(piped).Add(folder).Comment("four entries").Build();
}

const Bytes& Archive() {
    static const Bytes archive = SweepArchive();
    return archive;
}

using Ids = std::set<std::int32_t>;

// On a drive of numbered files the join makes one attempt at the last
// volume; when its end cannot be read, the volume is taken for another one
// of the set.
const Ids kNotTheLastVolume = {msg::kFirstDiskInSet, msg::kNthDiskInSet};

// A stretch of the set's byte stream (the marker, then the archive) and the
// message that a failed read or write within it must give.
struct Region {
    std::size_t begin;
    std::size_t end;
    std::int32_t readId;
    std::int32_t writeId;  // for the join's output
};

std::vector<Region> MakeRegions() {
    const Bytes& a = Archive();
    const StreamLayout at = LayoutOf(a);
    const auto field = [&](std::size_t streamPosition) { return ReadLe16(&a[streamPosition - 4]); };
    std::vector<Region> regions = {{0, 4, msg::kExtendedLocalSignature, 0}};
    const auto add = [&](std::size_t& from, std::size_t length, std::int32_t readId, std::int32_t writeId) {
        regions.push_back({from, from + length, readId, writeId});
        from += length;
    };
    for (const auto& e : at.entries) {
        std::size_t p = e.header;
        const bool descriptor = (field(e.header + 6) & 8) != 0;
        add(p, 30, msg::kReadLocalHeader, msg::kWriteLocalHeader);
        add(p, field(e.header + 26), msg::kReadLocalFileName, msg::kWriteLocalHeader);
        add(p, field(e.header + 28), msg::kReadLocalExtraField, msg::kReadLocalExtraField);
        add(p, e.end - e.data - (descriptor ? 16 : 0), msg::kReadZippedData, msg::kReadZippedData);
        if (descriptor) add(p, 16, msg::kDataDescriptor, msg::kDataDescriptor);
    }
    for (const std::size_t c : at.centralHeaders) {
        std::size_t p = c;
        add(p, 46, msg::kReadCentralHeader, msg::kWriteCentralHeader);
        add(p, field(c + 28), msg::kReadCentralFileName, msg::kWriteCentralHeader);
        add(p, field(c + 30), msg::kReadCentralExtraField, msg::kReadCentralExtraField);
        add(p, field(c + 32), msg::kReadFileComment, msg::kReadFileComment);
    }
    std::size_t p = at.endRecord;
    add(p, 22, msg::kReadArchiveComment, msg::kWriteCentralDirectory);
    add(p, at.size - p, msg::kReadArchiveComment, msg::kReadArchiveComment);
    return regions;
}

// The message for a read (or write) that failed at a place in the stream.
std::optional<std::int32_t> IdAt(std::size_t streamPosition, bool write) {
    static const std::vector<Region> regions = MakeRegions();
    for (const Region& r : regions) {
        if (streamPosition >= r.begin && streamPosition < r.end) return write ? r.writeId : r.readId;
    }
    return std::nullopt;
}

enum class Operation { Span, UnSpan };

struct Scenario {
    const char* name;
    Operation operation;
    bool floppies;  // a removable drive whose disks the host swaps; else numbered files
    // Span: every disk offered holds files, and the host wants disks wiped.
    bool wipe = false;
    // UnSpan: the set is cut by hand (else it is the set a span writes).
    bool handCut = false;
};

// Test output names the scenario instead of dumping its bytes, whose pointer
// changes from one build to the next.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// One simulated machine with its host, set up for one run of a scenario.
class Machine {
public:
    Machine(const Scenario& scenario, const std::vector<Bytes>& set)
        : scenario_(scenario), set_(set) {
        sim.AddDrive('C', kDriveFixed);
        sim.AddDrive('D', kDriveFixed);
        sim.AddDrive('A', kDriveRemovable);
        spanning.UseMessageBoxes = false;
        spanning.MinFreeSpace = kMinFreeSpace;
        host.answer = [this](const PromptEvent& e) { return Answer(e); };
        host.cancelWhen = [this](const ProgressEvent& e) -> std::uint8_t {
            if (cancelAt == 0 || ++progressSeen_ != cancelAt) return 0;
            cancelledCode_ = e.code;
            return 1;
        };
        faulty.observe = [this](CallKind kind, const std::string& path, FileHandle handle) {
            Observe(kind, path, handle);
        };
        if (scenario.operation == Operation::Span) {
            sim.PutFile(kSource, Archive(), kSourceTime);
            if (!scenario.floppies) {
                sim.MakeDirectory("D:\\sets");
                spanning.MaxVolumeSize = kVolumeSize;
            }
            if (scenario.wipe) {
                const std::uint8_t yes = 1;
                spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &yes);
            }
        } else {
            sim.MakeDirectory("C:\\out");
            if (scenario.floppies) {
                for (std::size_t v = 0; v < set.size(); ++v) {
                    const sim::DiskId disk =
                        sim.NewDisk(sim::kFloppyBytes, VolumeLabelFor(static_cast<std::int32_t>(v)));
                    sim.Insert('A', disk);
                    sim.PutFile("A:\\arch.zip", set[v], VolumeTime(v));
                    disks_.push_back(disk);
                }
                sim.Insert('A', disks_.back());
                // An earlier result at the target, which the join replaces.
                sim.PutFile(kJoined, OldOutput());
            } else {
                sim.MakeDirectory("C:\\sets");
                for (std::size_t v = 0; v < set.size(); ++v) {
                    sim.PutFile(NumberedSource(v), set[v], VolumeTime(v));
                }
            }
        }
    }

    std::int32_t Run(const std::optional<FaultPlan>& plan) {
        if (plan) faulty.Arm(*plan); else faulty.Disarm();
        try {
            if (scenario_.operation == Operation::Span) {
                return spanning.Span(kSource, scenario_.floppies ? "A:\\backup.zip" : "D:\\sets\\backup.zip");
            }
            const std::string source =
                scenario_.floppies ? std::string("A:\\arch.zip") : NumberedSource(set_.size() - 1);
            return spanning.UnSpan(source.c_str(), scenario_.floppies ? kJoined : "C:\\out\\");
        } catch (const std::exception& e) {
            runaway_ = e.what();
            return 1;
        }
    }

    // The volumes a span wrote, in order.
    std::vector<Bytes> SpanVolumes() {
        std::vector<Bytes> out;
        if (scenario_.floppies) {
            for (sim::DiskId disk : inserted_) {
                sim.Insert('A', disk);
                if (auto content = sim.FileContent("A:\\backup.zip")) out.push_back(*content);
            }
        } else {
            for (int v = 0; v < 999; ++v) {
                auto content = sim.FileContent("D:\\sets\\backup" + VolumeDigits(v) + ".zip");
                if (!content) break;
                out.push_back(*content);
            }
        }
        return out;
    }

    // Files in C:\out after a join, by path.
    std::map<std::string, Bytes> OutputFiles() {
        std::map<std::string, Bytes> out;
        for (const std::string& path : sim.ListDisk(sim.DiskAt("C:\\"))) {
            if (StartsWithNoCase(path, "C:\\out\\") && path.back() != '\\') {
                out[path] = sim.FileContent(path).value_or(Bytes{});
            }
        }
        return out;
    }

    // Problems with the source of the run: the archive, or every volume of the set.
    void CheckSourceUntouched(std::vector<std::string>& problems) {
        if (scenario_.operation == Operation::Span) {
            if (sim.FileContent(kSource) != Archive() || sim.FileTime(kSource) != kSourceTime) {
                problems.push_back("the source archive changed");
            }
            return;
        }
        for (std::size_t v = 0; v < set_.size(); ++v) {
            std::string path = NumberedSource(v);
            if (scenario_.floppies) {
                sim.Insert('A', disks_[v]);
                path = "A:\\arch.zip";
                if (sim.Disk(disks_[v]).label != VolumeLabelFor(static_cast<std::int32_t>(v))) {
                    problems.push_back("the label of source disk " + std::to_string(v + 1) + " changed");
                }
            }
            if (sim.FileContent(path) != set_[v] || sim.FileTime(path) != VolumeTime(v)) {
                problems.push_back("source volume " + std::to_string(v + 1) + " changed");
            }
        }
    }

    // Every volume a span finished (closed after writing) must still hold
    // the bytes it had then: nothing of the set is written over.
    void CheckFinishedVolumesKept(std::vector<std::string>& problems) {
        for (const Finished& f : finished_) {
            if (f.bytes.empty()) continue;  // a volume refused for lack of room
            if (f.disk) sim.Insert('A', *f.disk);
            if (sim.FileContent(f.path) != f.bytes) {
                problems.push_back("a finished volume (" + f.path + ") was written over");
            }
        }
    }

    bool HostGaveUp() const { return gaveUp_; }
    // The code of the progress event the host cancelled, if it did.
    std::optional<std::int32_t> CancelledCode() const { return cancelledCode_; }
    int cancelAt = 0;  // the host cancels the n-th progress event (0: none)

    // The messages a failure may end with when the latest fault struck a
    // read or write at a known place in the set's stream; nothing when it
    // struck elsewhere.
    std::optional<Ids> IdsForFaultSite() const {
        if (!site_ || site_->position < 0) return std::nullopt;
        const bool write = site_->call == CallKind::Write;
        const auto at = static_cast<std::size_t>(site_->position);
        if (scenario_.operation == Operation::Span) {
            if (write || !EqualNoCase(site_->path, kSource)) return std::nullopt;
            // The source's end is searched in one read of its tail, and the
            // sizes of entries that leave them to a descriptor are read from
            // its central directory: either fails as a read of the directory.
            Ids ids = {msg::kReadCentralDirectory};
            if (const auto id = IdAt(at + 4, false)) ids.insert(*id);
            return ids;
        }
        if (write) {
            if (!StartsWithNoCase(site_->path, "C:\\out\\")) return std::nullopt;
            const auto id = IdAt(at + 4, true);
            return id ? std::optional<Ids>(Ids{*id}) : std::nullopt;
        }
        std::size_t start = 0;
        for (std::size_t v = 0; v < set_.size(); ++v) {
            const bool here = scenario_.floppies ? site_->disk == disks_[v]
                                                 : EqualNoCase(site_->path, NumberedSource(v));
            if (here) {
                Ids ids;
                if (const auto id = IdAt(start + at, false)) ids.insert(*id);
                // The last volume is first read to find its end record; on
                // numbered files, when that fails, the file is taken for
                // another volume of the set.
                if (!scenario_.floppies && v + 1 == set_.size()) ids.insert(kNotTheLastVolume.begin(), kNotTheLastVolume.end());
                return ids;
            }
            start += set_[v].size();
        }
        return std::nullopt;
    }
    const std::string& Runaway() const { return runaway_; }

    static constexpr const char* kJoined = "C:\\out\\joined.zip";
    static Bytes OldOutput() { return ToBytes("an earlier join"); }

    sim::SimPlatform sim;
    FaultyPlatform faulty{sim};
    TSpanning spanning{faulty};
    HostRecorder host{spanning};

private:
    struct Finished {
        std::optional<sim::DiskId> disk;  // the floppy it is on
        std::string path;
        Bytes bytes;
    };

    std::uint32_t VolumeTime(std::size_t v) const {
        return v + 1 == set_.size() ? kLastVolumeTime : sim::kDefaultDosTime;
    }
    std::string NumberedSource(std::size_t v) const {
        return "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(v)) + ".zip";
    }

    std::int32_t Answer(const PromptEvent& e) {
        const bool diskRequest = e.kind == kPromptInsertVolumeOf || e.kind == kPromptInsertVolume ||
                                 e.kind == kPromptInsertLastDisk;
        if (diskRequest || e.kind == kPromptNotEnoughSpace) {
            if (++asked_ > kPatience) {
                gaveUp_ = true;
                return kAnswerCancel;
            }
        }
        if (e.kind == kPromptNotEnoughSpace) return kAnswerRetry;
        if (e.kind == kPromptOverwriteFile || e.kind == kPromptOverwritePreviousDisk) return kAnswerYes;
        if (!diskRequest) return -1;
        if (scenario_.operation == Operation::Span) {
            const sim::DiskId disk = sim.NewDisk(kVolumeSize);
            sim.Insert('A', disk);
            if (scenario_.wipe) {
                sim.PutFile("A:\\notes.txt", ToBytes("old notes"));
                sim.MakeDirectory("A:\\old");
                sim.PutFile("A:\\old\\list.txt", ToBytes("old list"));
            }
            inserted_.push_back(disk);
            return kAnswerOk;
        }
        if (e.kind == kPromptInsertLastDisk) {
            sim.Insert('A', disks_.back());
        } else if (e.number >= 1 && static_cast<std::size_t>(e.number) <= disks_.size()) {
            sim.Insert('A', disks_[static_cast<std::size_t>(e.number - 1)]);
        } else {
            return kAnswerCancel;
        }
        return kAnswerOk;
    }

    void Observe(CallKind kind, const std::string& path, FileHandle handle) {
        if (++calls_ > kRunawayCalls) throw std::runtime_error("the run does not end");
        if (faulty.Faults() != faultsSeen_) {
            faultsSeen_ = faulty.Faults();
            const auto& fault = faulty.LastFault();
            site_ = Site{fault->call, fault->path, fault->position, std::nullopt};
            if (StartsWithNoCase(fault->path, "A:")) site_->disk = sim.DiskIn('A');
        }
        if (kind == CallKind::Create && handle != kNoFile) created_[handle] = path;
        if (kind == CallKind::Close) {
            const auto found = created_.find(handle);
            if (found == created_.end()) return;
            Finished f;
            if (StartsWithNoCase(path, "A:")) f.disk = sim.DiskIn('A');
            f.path = path;
            f.bytes = sim.FileContent(path).value_or(Bytes{});
            finished_.push_back(std::move(f));
            created_.erase(found);
        }
    }

    const Scenario& scenario_;
    const std::vector<Bytes>& set_;
    std::vector<sim::DiskId> disks_;     // the source set's floppies, in volume order
    std::vector<sim::DiskId> inserted_;  // the fresh floppies a span was given
    std::map<FileHandle, std::string> created_;
    std::vector<Finished> finished_;
    int asked_ = 0;
    bool gaveUp_ = false;
    int calls_ = 0;
    struct Site {
        CallKind call;
        std::string path;
        std::int64_t position;
        std::optional<sim::DiskId> disk;  // the floppy in the drive then
    };
    std::optional<Site> site_;
    int faultsSeen_ = 0;
    int progressSeen_ = 0;
    std::optional<std::int32_t> cancelledCode_;
    std::string runaway_;
};

// The set a join reads: cut by hand, or as a fault-free span writes it.
std::vector<Bytes> SetFor(const Scenario& join) {
    if (join.handCut) {
        // Each entry's data begins a volume and is cut every 900 bytes; the
        // central directory runs over three volumes, and the end record
        // begins the last one.
        const StreamLayout at = LayoutOf(Archive());
        std::vector<std::size_t> cuts;
        for (const auto& entry : at.entries) {
            for (std::size_t p = entry.data; p < entry.end; p += 900) cuts.push_back(p);
        }
        cuts.insert(cuts.end(), {at.centralHeaders[1], at.centralHeaders[3], at.endRecord});
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        return CutAt(Archive(), cuts);
    }
    const Scenario span{"reference", Operation::Span, join.floppies};
    const std::vector<Bytes> none;
    Machine machine(span, none);
    const std::int32_t result = machine.Run(std::nullopt);
    std::vector<Bytes> volumes = machine.SpanVolumes();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(CheckSpanSet(Archive(), volumes, kVolumeSize).problems.empty());
    EXPECT_GE(volumes.size(), 3u);
    return volumes;
}

// What a run with a given fault may end with.
enum class Outcome { MustSucceed, MustFail, Either };

struct Expectation {
    Outcome outcome = Outcome::MustSucceed;
    std::set<std::int32_t> ids;  // the messages a failure may end with
};

Ids Union(Ids a, const Ids& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Each source read names the record it was reading.
const Ids kSpanReadIds = {msg::kReadCentralDirectory, msg::kReadLocalHeader,     msg::kReadCentralHeader,
                          msg::kReadLocalFileName,    msg::kReadCentralFileName, msg::kReadLocalExtraField,
                          msg::kReadCentralExtraField, msg::kDataDescriptor,     msg::kReadZippedData,
                          msg::kReadFileComment,      msg::kReadArchiveComment};
const Ids kJoinReadIds = {msg::kExtendedLocalSignature, msg::kReadLocalHeader,      msg::kReadCentralHeader,
                          msg::kReadLocalFileName,      msg::kReadCentralFileName,  msg::kReadLocalExtraField,
                          msg::kReadCentralExtraField,  msg::kDataDescriptor,       msg::kReadZippedData,
                          msg::kReadFileComment,        msg::kReadArchiveComment};
// A copy names what it copies whichever side fails.
const Ids kJoinWriteIds = {msg::kWriteLocalHeader,      msg::kWriteCentralHeader, msg::kWriteCentralDirectory,
                           msg::kReadLocalExtraField,   msg::kReadCentralExtraField, msg::kDataDescriptor,
                           msg::kReadZippedData,        msg::kReadFileComment,    msg::kReadArchiveComment};
struct SweepRow {
    CallKind call;
    FaultKind fault;
    std::uint64_t lowSpace = 0;
};

Expectation Expect(const Scenario& scenario, const SweepRow& row) {
    const CallKind call = row.call;
    const FaultKind fault = row.fault;
    if (fault == FaultKind::OutOfMemory) {
        // The operation ends with the memory message, unless the call was
        // part of a step whose failure is allowed or turned into another
        // failure (a disk that cannot be wiped).
        Expectation failed = Expect(scenario, {call, FaultKind::Fail});
        failed.ids.insert(msg::kNotEnoughMemoryReport);
        return {Outcome::Either, failed.ids};
    }
    const bool span = scenario.operation == Operation::Span;
    const bool numbered = !scenario.floppies;
    switch (call) {
        case CallKind::Open:
            if (span) return {Outcome::MustFail, {msg::kInputFileDoesNotExist}};
            // Numbered files: a last volume that cannot be opened is no last
            // volume, any other volume is missing. Disks are asked for again.
            if (numbered) return {Outcome::MustFail, Union(kNotTheLastVolume, {msg::kInputFileDoesNotExist})};
            return {Outcome::Either, {}};
        case CallKind::Create:
            return {Outcome::MustFail, {msg::kCreateOutputFailed}};
        case CallKind::Read:
            if (span) return {Outcome::Either, kSpanReadIds};
            return {Outcome::Either, numbered ? Union(kJoinReadIds, kNotTheLastVolume) : kJoinReadIds};
        case CallKind::Write: {
            const Ids ids = span ? Ids{msg::kWriteError} : kJoinWriteIds;
            // A core may write the rest of a short write.
            return {fault == FaultKind::Short ? Outcome::Either : Outcome::MustFail, ids};
        }
        case CallKind::Seek:
        case CallKind::Size:
            if (span) return {Outcome::Either, {msg::kSeekError, msg::kNotAValidZip}};
            return {Outcome::Either,
                    Union(Union(kJoinReadIds, kJoinWriteIds),
                          numbered ? Union(kNotTheLastVolume, {msg::kSeekError}) : Ids{msg::kSeekError})};
        case CallKind::GetTime:
        case CallKind::SetTime:
        case CallKind::Close:
            // Dates and closing are best effort: the bytes are already written.
            return {Outcome::MustSucceed, {}};
        case CallKind::FreeSpace:
            // Span: a volume whose room cannot be measured, or with too little
            // room, is refused and the host retries; a small but sufficient
            // room gives a shorter volume. A join measures nothing it needs
            // on a drive of numbered files, and asks again for a disk.
            if (fault == FaultKind::LowSpace && row.lowSpace >= static_cast<std::uint64_t>(kMinFreeSpace)) return {};
            if (!span && numbered) return {};
            return {Outcome::Either, {}};
        case CallKind::GetLabel:
            // Numbered files have no label to read; a disk whose label cannot
            // be read is asked for again.
            if (numbered) return {};
            return {Outcome::Either, {}};
        case CallKind::SetLabel:
            return {Outcome::MustFail, {msg::kCouldNotSetVolumeLabel}};
        case CallKind::Delete:
            // A file that will not go when a disk is wiped stays.
            if (span) return {Outcome::Either, {msg::kErasingDisk}};
            // The join sends an earlier file at the target to the recycle
            // bin once its archive is complete; when that fails, the file
            // stays and the join's archive goes. The join's own file that
            // cannot be deleted after a failure stays.
            return {Outcome::Either, {msg::kExistingFileKept}};
        case CallKind::Find:
            // A join that cannot see the file at its target may find it
            // there when the archive is to take the name.
            return {Outcome::Either,
                    {msg::kInputFileDoesNotExist, msg::kCreateOutputFailed, msg::kErasingDisk, msg::kExistingFileKept,
                     msg::kJoinedLeftAside}};
        case CallKind::TempName:
            // The join's file beside a target file, or the name in a target directory.
            if (span) return {Outcome::MustFail, {msg::kCreateTempFile}};
            return {Outcome::MustFail, {msg::kCreateTempFile, msg::kCreateOutputFailed}};
        case CallKind::Flush:
            // Output that cannot be vouched for on its medium is a failed write.
            return {Outcome::MustFail, {msg::kWriteError}};
        case CallKind::Rename:
            // The joined archive is left where it is, under the name told.
            return {Outcome::MustFail, {msg::kJoinedLeftAside}};
    }
    return {};
}

const SweepRow kRows[] = {
    {CallKind::Open, FaultKind::Fail},
    {CallKind::Create, FaultKind::Fail},
    {CallKind::Read, FaultKind::Fail},
    {CallKind::Read, FaultKind::Short},
    {CallKind::Write, FaultKind::Fail},
    {CallKind::Write, FaultKind::Short},
    {CallKind::Write, FaultKind::DiskFull},
    {CallKind::Seek, FaultKind::Fail},
    {CallKind::Size, FaultKind::Fail},
    {CallKind::GetTime, FaultKind::Fail},
    {CallKind::SetTime, FaultKind::Fail},
    {CallKind::Close, FaultKind::Fail},
    {CallKind::FreeSpace, FaultKind::Fail},
    {CallKind::FreeSpace, FaultKind::LowSpace, kMinFreeSpace / 2},      // refused
    {CallKind::FreeSpace, FaultKind::LowSpace, kMinFreeSpace * 3 / 2},  // a short volume
    {CallKind::GetLabel, FaultKind::Fail},
    {CallKind::SetLabel, FaultKind::Fail},
    {CallKind::Delete, FaultKind::Fail},
    {CallKind::Find, FaultKind::Fail},
    {CallKind::TempName, FaultKind::Fail},
    {CallKind::Flush, FaultKind::Fail},
    {CallKind::Rename, FaultKind::Fail},
    {CallKind::Open, FaultKind::OutOfMemory},
    {CallKind::Create, FaultKind::OutOfMemory},
    {CallKind::Read, FaultKind::OutOfMemory},
    {CallKind::Write, FaultKind::OutOfMemory},
    {CallKind::Seek, FaultKind::OutOfMemory},
    {CallKind::Size, FaultKind::OutOfMemory},
    {CallKind::GetTime, FaultKind::OutOfMemory},
    {CallKind::SetTime, FaultKind::OutOfMemory},
    {CallKind::Close, FaultKind::OutOfMemory},
    {CallKind::FreeSpace, FaultKind::OutOfMemory},
    {CallKind::GetLabel, FaultKind::OutOfMemory},
    {CallKind::SetLabel, FaultKind::OutOfMemory},
    {CallKind::Delete, FaultKind::OutOfMemory},
    {CallKind::Find, FaultKind::OutOfMemory},
    {CallKind::TempName, FaultKind::OutOfMemory},
    {CallKind::Flush, FaultKind::OutOfMemory},
    {CallKind::Rename, FaultKind::OutOfMemory},
};

struct SweepTotals {
    int runs = 0;
    int faultedRuns = 0;
    int faults = 0;
};

class FaultSweep : public ::testing::TestWithParam<Scenario> {
protected:
    // Everything a run must satisfy; the problems found, empty when sound.
    // row: the fault the run was given; none when the host cancelled.
    std::vector<std::string> Check(Machine& m, std::int32_t result, const Expectation& expected,
                                   const SweepRow* row) {
        const Scenario& scenario = GetParam();
        std::vector<std::string> problems;
        if (!m.Runaway().empty()) {
            problems.push_back(m.Runaway());
            return problems;
        }

        const auto errors = m.host.Errors();
        // Reports that do not end the run: a volume that could not be opened.
        const Ids reports = {msg::kInputFileDoesNotExist, msg::kCouldNotOpenZipFile};
        const std::size_t raisedCount = result == 0 ? 0 : 1;
        for (std::size_t i = 0; i + raisedCount < errors.size(); ++i) {
            if (!reports.count(errors[i].code)) {
                problems.push_back("unexpected report " + std::to_string(errors[i].code));
            }
        }

        if (result == 0) {
            if (expected.outcome == Outcome::MustFail) problems.push_back("reported success");
        } else {
            if (expected.outcome == Outcome::MustSucceed) problems.push_back("failed");
            const bool outOfMemory = !errors.empty() && errors.back().code == msg::kNotEnoughMemoryReport;
            if (result != (outOfMemory ? QZS_RESULT_OUT_OF_MEMORY : QZS_RESULT_FAILED)) {
                problems.push_back("result " + std::to_string(result));
            }
            Ids allowed = expected.ids;
            // A failed read or write names what was read or written there.
            if (row && (row->call == CallKind::Read || row->call == CallKind::Write) &&
                row->fault != FaultKind::OutOfMemory) {
                if (const auto precise = m.IdsForFaultSite()) allowed = *precise;
            }
            if (m.HostGaveUp()) allowed.insert(msg::kUserCanceled);
            if (errors.empty()) {
                problems.push_back("no message for the failure");
            } else if (!allowed.count(errors.back().code)) {
                problems.push_back("ended with message " + std::to_string(errors.back().code));
            }
        }

        if (m.host.progress.empty() || m.host.progress.back().code != QZS_PROGRESS_END) {
            problems.push_back("no final progress event");
        }
        if (m.faulty.OpenHandles() != 0 || m.sim.OpenHandleCount() != 0 ||
            m.spanning.InputFile != kNoFile || m.spanning.OutputFile != kNoFile) {
            problems.push_back("a file was left open");
        }
        if (m.faulty.StrayCloses() != 0) problems.push_back("a handle was closed that was not open");
        m.CheckSourceUntouched(problems);

        if (scenario.operation == Operation::Span) {
            m.CheckFinishedVolumesKept(problems);
            const auto volumes = m.SpanVolumes();
            if (result == 0) {
                const auto check = CheckSpanSet(Archive(), volumes, kVolumeSize);
                for (const auto& p : check.problems) problems.push_back("set: " + p);
            }
            // Every byte on the volumes was announced to the host; after
            // success or a cancel, every byte announced is on them.
            std::int64_t written = 0;
            for (const Bytes& v : volumes) written += static_cast<std::int64_t>(v.size());
            const std::int64_t announced = m.host.SumOf(QZS_PROGRESS_BYTES);
            if (written > announced || ((result == 0 || !row) && written != announced)) {
                problems.push_back("the volumes hold " + std::to_string(written) + " bytes, " +
                                   std::to_string(announced) + " were announced");
            }
            return problems;
        }

        // A join leaves its output only after success, and nothing else;
        // an earlier file at the target stays unless a join succeeded. The
        // join of a sound set gives back the spanned archive itself.
        const Bytes& joined = Archive();
        std::size_t outputs = 0;
        const bool leftAside = !errors.empty() && errors.back().code == msg::kJoinedLeftAside;
        // Once the earlier file is in the recycle bin, the joined archive is
        // not given up: it may stay under its temporary name.
        const bool earlierRecycled =
            std::any_of(m.sim.recycled.begin(), m.sim.recycled.end(),
                        [](const std::string& path) { return EqualNoCase(path, Machine::kJoined); });
        bool keptAside = false;
        for (const auto& [path, bytes] : m.OutputFiles()) {
            const bool earlier = EqualNoCase(path, Machine::kJoined) && bytes == Machine::OldOutput();
            const bool temporary = path.size() > 4 && EqualNoCase(path.substr(path.size() - 4), ".TMP");
            if (temporary && row && row->call == CallKind::Delete) continue;  // it could not be deleted
            // Complete, it could not take its name (and the report says
            // where it is), or the file it was to replace has gone already.
            if (temporary && result != 0 && bytes == joined &&
                ((leftAside && errors.back().text.find(path) != std::string::npos) || earlierRecycled)) {
                keptAside = true;
                continue;
            }
            if (earlier && result != 0) continue;                 // not replaced
            if (result == 0 && bytes == joined) {
                ++outputs;
                continue;
            }
            problems.push_back((result == 0 ? "stray or wrong file " : "partial output left: ") + path);
        }
        if (result == 0 && outputs != 1) problems.push_back("no joined archive");
        // The earlier file is kept whole by a join that fails, unless it is
        // in the recycle bin and the joined archive kept aside: nothing is
        // lost either way.
        if (scenario.floppies && result != 0 && !(earlierRecycled && keptAside)) {
            const auto files = m.OutputFiles();
            const auto kept = std::find_if(files.begin(), files.end(), [](const auto& file) {
                return EqualNoCase(file.first, Machine::kJoined);
            });
            if (kept == files.end() || kept->second != Machine::OldOutput()) {
                problems.push_back("the earlier file at the target was not kept");
            }
        }
        return problems;
    }

    void Sweep() {
        const Scenario& scenario = GetParam();
        const std::vector<Bytes> set =
            scenario.operation == Operation::UnSpan ? SetFor(scenario) : std::vector<Bytes>{};
        ASSERT_FALSE(HasFailure());

        SweepTotals totals;
        int reported = 0;
        for (const SweepRow& row : kRows) {
            for (const bool fromThenOn : {false, true}) {
                // A full disk stays full; memory that ran out once is enough.
                if ((row.fault == FaultKind::DiskFull || row.fault == FaultKind::OutOfMemory) && fromThenOn) {
                    continue;
                }
                for (int n = 1;; ++n) {
                    FaultPlan plan;
                    plan.call = row.call;
                    plan.fault = row.fault;
                    plan.nth = n;
                    plan.fromThenOn = fromThenOn;
                    plan.lowSpace = row.lowSpace;

                    Machine machine(scenario, set);
                    const std::int32_t result = machine.Run(plan);
                    const int faults = machine.faulty.Faults();
                    ++totals.runs;
                    // Fewer calls than the one aimed at: this run had no
                    // fault, and must simply succeed.
                    const Expectation expected =
                        faults == 0 ? Expectation{} : Expect(scenario, row);
                    if (faults > 0) {
                        ++totals.faultedRuns;
                        totals.faults += faults;
                    }
                    for (const std::string& problem : Check(machine, result, expected, &row)) {
                        if (++reported <= 40) {
                            ADD_FAILURE() << scenario.name << ", " << plan.Describe() << ": " << problem;
                        }
                    }
                    if (faults == 0 || n > 5000) break;
                }
            }
        }
        if (reported > 40) ADD_FAILURE() << reported - 40 << " more problems";
        std::printf("[ sweep    ] %s: %d runs, %d with a fault, %d calls made to fail\n", scenario.name,
                    totals.runs, totals.faultedRuns, totals.faults);
        RecordProperty("runs", totals.runs);
        RecordProperty("faults", totals.faults);
    }
};

TEST_P(FaultSweep, EveryCallOfEveryKindFailsInTurn) { Sweep(); }

// The host cancels at the first progress event, then at the second, and so
// on: the cancel flags of the entry count and of the final event are not
// acted on, every other cancel ends the run with 347 and leaves it as clean
// as a failed call does.
TEST_P(FaultSweep, TheHostCancelsAtEveryProgressEventInTurn) {
    const Scenario& scenario = GetParam();
    const std::vector<Bytes> set =
        scenario.operation == Operation::UnSpan ? SetFor(scenario) : std::vector<Bytes>{};
    ASSERT_FALSE(HasFailure());
    int runs = 0;
    int reported = 0;
    for (int n = 1; n < 5000; ++n) {
        Machine machine(scenario, set);
        machine.cancelAt = n;
        const std::int32_t result = machine.Run(std::nullopt);
        ++runs;
        const auto code = machine.CancelledCode();
        Expectation expected;
        if (code && *code != QZS_PROGRESS_ENTRY_COUNT && *code != QZS_PROGRESS_END) {
            expected = {Outcome::MustFail, {msg::kUserCanceled}};
        }
        for (const std::string& problem : Check(machine, result, expected, nullptr)) {
            if (++reported <= 40) {
                ADD_FAILURE() << scenario.name << ", cancel at event " << n << " (code "
                              << (code ? *code : 0) << "): " << problem;
            }
        }
        if (!code) break;  // the run sent fewer events
    }
    if (reported > 40) ADD_FAILURE() << reported - 40 << " more problems";
    std::printf("[ sweep    ] %s: %d runs with a cancel\n", scenario.name, runs);
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweep,
                         ::testing::Values(Scenario{"span to numbered files", Operation::Span, false},
                                           Scenario{"span to floppies", Operation::Span, true},
                                           Scenario{"span to floppies, wiping each", Operation::Span, true, true},
                                           Scenario{"join numbered files", Operation::UnSpan, false},
                                           Scenario{"join floppies", Operation::UnSpan, true},
                                           Scenario{"join numbered files cut by hand", Operation::UnSpan,
                                                    false, false, true},
                                           Scenario{"join floppies cut by hand", Operation::UnSpan, true,
                                                    false, true}),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             const Scenario& s = info.param;
                             return std::string(s.operation == Operation::Span ? "Span" : "UnSpan") +
                                    (s.floppies ? "Floppies" : "NumberedFiles") + (s.wipe ? "Wiped" : "") +
                                    (s.handCut ? "CutByHand" : "");
                         });

}  // namespace
}  // namespace qzs::test
