// Checks with one system call made to fail, swept over every call of each
// kind a check makes (open, read, seek, size, close, volume label, free
// space, ...) and each way it can go wrong, on numbered files and on
// floppies. A fault of the system is never taken for damage of the set:
// the check either passes (the fault did not matter) or fails with -7 and a
// message that is no finding (-8 where the fault is one of memory); it
// always sends the end event, leaves no file open and the set unchanged.
#include "support/FaultyPlatform.h"
#include "unit/verify/VerifyFixture.h"

namespace qzs::test {
namespace {

// Builds the one archive every run checks: a stored, a deflated and a data-descriptor entry, so
// each way of reading an entry is under fault. Its size decides how many system calls a check
// makes, and so how many runs the sweep takes.
Bytes SweepArchive() {
    return ZipBuilder()
        .Add(Stored("a.txt", PatternBytes(2500, 1)))
        .Add(Deflated("b.txt", ToBytes(std::string(6000, 'b') + "end")))
        .Add(Described("c.bin", PatternBytes(1500, 2), true))
        .Build();
}

struct SweepMachine {
    explicit SweepMachine(bool floppies) : floppies_(floppies) {
        sim.AddDrive('C', kDriveFixed);
        sim.AddDrive('A', kDriveRemovable);
        sim.MakeDirectory("C:\\sets");
        spanning.UseMessageBoxes = false;
        host.RecordFindings();
        volumes = CutEvery(SweepArchive(), 4000);
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            const auto volume = static_cast<std::int32_t>(v);
            if (floppies_) {
                // Every floppy carries the same file name, so only the label and the content tell
                // the volumes apart. The disk must be in the drive before PutFile, which writes to
                // whatever disk A: holds.
                disks.push_back(sim.NewDisk(sim::kFloppyBytes, VolumeLabelFor(volume)));
                sim.Insert('A', disks.back());
                sim.PutFile("A:\\arch.zip", volumes[v]);
            } else {
                sim.PutFile("C:\\sets\\arch" + VolumeDigits(volume) + ".zip", volumes[v]);
            }
        }
        int asked = 0;
        // The count lives in the lambda's own copy, which mutable lets it raise from prompt to
        // prompt. The 31st prompt is canceled, so a check that keeps asking because of a fault
        // still ends.
        host.answer = [this, asked](const PromptEvent& e) mutable {
            if (++asked > 30 || disks.empty()) return kAnswerCancel;
            // A prompt that names no volume gets the last disk. Numbers count from 1, so 1 gives
            // disks[0]; a 0 wraps to a huge index and is canceled by the next test.
            std::size_t want = disks.size() - 1;
            if (e.kind == kPromptInsertVolumeOf) want = static_cast<std::size_t>(e.number - 1);
            if (want >= disks.size()) return kAnswerCancel;
            sim.Insert('A', disks[want]);
            return kAnswerOk;
        };
        if (floppies_) sim.Insert('A', disks.back());
    }
    std::string Source() const {
        return floppies_ ? "A:\\arch.zip"
                         : "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(volumes.size() - 1)) + ".zip";
    }
    // Reads through sim, past the fault layer, and counts a missing file as a change. It leaves
    // another disk in the drive, so it may run only after the check.
    bool SetUnchanged() {
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            if (floppies_) sim.Insert('A', disks[v]);
            const auto content = sim.FileContent(floppies_ ? std::string("A:\\arch.zip")
                                                          : "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(v)) + ".zip");
            if (!content || *content != volumes[v]) return false;
        }
        return true;
    }

    bool floppies_;
    // The order of these members matters: each is built on the one before it, and the reverse
    // order of destruction keeps that one alive.
    sim::SimPlatform sim;
    FaultyPlatform faulty{sim};
    TSpanning spanning{faulty};
    HostRecorder host{spanning};
    std::vector<Bytes> volumes;
    std::vector<sim::DiskId> disks;
};

TEST(VerifyFaultSweep, SystemFaultsAreNeverTakenForDamage) {
    const std::vector<CallKind> kinds = {CallKind::Open, CallKind::Read, CallKind::Seek, CallKind::Size,
                                         CallKind::GetTime, CallKind::Close, CallKind::FreeSpace,
                                         CallKind::GetLabel};
    const std::vector<FaultKind> faults = {FaultKind::Fail, FaultKind::Short, FaultKind::OutOfMemory};
    int runs = 0;
    for (bool floppies : {false, true}) {
        for (CallKind kind : kinds) {
            for (FaultKind fault : faults) {
                if (fault == FaultKind::Short && kind != CallKind::Read) continue;
                // If a check makes five calls of this kind, runs 1 to 5 are struck and run 6 is
                // not, which ends the loop with every call covered.
                for (int nth = 1;; ++nth) {
                    FaultPlan plan;
                    plan.call = kind;
                    plan.fault = fault;
                    plan.nth = nth;
                    SCOPED_TRACE((floppies ? "floppies, " : "numbered files, ") + plan.Describe());
                    SweepMachine m(floppies);
                    // Armed only once the machine stands, so that nth counts calls of the check
                    // alone.
                    m.faulty.Arm(plan);
                    const std::int32_t result = m.spanning.Verify(m.Source().c_str());
                    const bool struck = m.faulty.Faults() > 0;
                    m.faulty.Disarm();
                    ++runs;
                    ASSERT_FALSE(m.host.progress.empty());
                    EXPECT_EQ(m.host.progress.back().code, QZS_PROGRESS_END);
                    EXPECT_EQ(m.faulty.OpenHandles(), 0u);
                    EXPECT_EQ(m.sim.OpenHandleCount(), 0u);
                    EXPECT_TRUE(m.SetUnchanged());
                    // The set is sound, so a finding here could only be a fault mistaken for
                    // damage.
                    EXPECT_TRUE(m.host.findings.empty()) << m.host.findings.front().text;
                    const auto errors = m.host.Errors();
                    if (result == QZS_RESULT_OK) {
                        EXPECT_TRUE(errors.empty() || errors.back().code == msg::kCouldNotOpenZipFile ||
                                    errors.back().code == msg::kInputFileDoesNotExist);
                    } else {
                        EXPECT_EQ(result, fault == FaultKind::OutOfMemory ? QZS_RESULT_OUT_OF_MEMORY
                                                                           : QZS_RESULT_FAILED);
                        ASSERT_FALSE(errors.empty());
                        EXPECT_NE(errors.back().code, msg::kVerificationFailed);
                    }
                    if (!struck) break;
                    ASSERT_LT(nth, 5000) << "the sweep does not end";
                }
            }
        }
    }
    // There are 34 combinations (two forms, eight kinds with two faults, and short reads), each
    // with at least one run. More than 100 runs therefore shows that faults did strike.
    EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace qzs::test
