// One run of the floppy workload of bench/run.sh: the archive given on the
// command line is put on the fixed drive C: of a simulated machine, spanned
// onto 1.44 MB floppies in drive A: (a fresh disk goes in whenever the
// library asks for one) and joined back from them onto C:, the person at
// the machine being the prompt callback. The limit it is compared with is a
// plain in-memory copy of the same bytes.
//
// Each step is measured on its own: wall time, CPU time (user and system)
// and the peak resident set size while it ran, which is reset before each
// step. Every result is checked (the copy and the joined archive against
// the source file, byte for byte); a failed check ends the run with exit
// status 1 and no measurements of that step.
//
// Output: one line per step, as JSON, for bench/spanbench.py:
//   {"step": "span", "wall": 0.0123, "user": 0.01, "sys": 0.002, "maxrss_kib": 31000, "disks": 10}
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"

namespace {

using qzs::sim::Bytes;
using qzs::sim::DiskId;

// The simulated machine and the disks the person has put into drive A: so
// far, found by the C callbacks through a global (they carry no context).
struct Machine {
    qzs::sim::SimPlatform sim;
    std::vector<DiskId> disks;
    std::vector<std::string> errors;
    std::int64_t progressEvents = 0;
};
Machine* theMachine = nullptr;

// The person at the machine: a blank floppy for every volume the span asks
// for; while joining, the last disk first, then each volume by number.
std::int32_t QZS_CALL OnPrompt(std::int32_t kind, std::int32_t number, std::int32_t /*total*/,
                               const char* /*text*/) {
    Machine& m = *theMachine;
    if (kind == qzs::kPromptInsertVolume || kind == qzs::kPromptInsertVolumeOf) {
        if (number >= 1 && static_cast<std::size_t>(number) <= m.disks.size()) {
            m.sim.Insert('A', m.disks[number - 1]);  // joining: the disk asked for
        } else {
            m.disks.push_back(m.sim.NewDisk());  // spanning: the next blank disk
            m.sim.Insert('A', m.disks.back());
        }
        return qzs::kAnswerOk;
    }
    if (kind == qzs::kPromptInsertLastDisk && !m.disks.empty()) {
        m.sim.Insert('A', m.disks.back());
        return qzs::kAnswerOk;
    }
    m.errors.push_back("unexpected question of kind " + std::to_string(kind));
    return qzs::kAnswerCancel;
}

void QZS_CALL OnProgress(std::int32_t, const char*, std::int32_t, std::uint8_t*) {
    ++theMachine->progressEvents;
}

void QZS_CALL OnMessage(std::int32_t code, const char* text) {
    if (code != 0) theMachine->errors.push_back(std::to_string(code) + " " + (text ? text : ""));
}

// ---- Measuring one step -------------------------------------------------

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// The process's peak resident set size so far, in KiB (VmHWM).
long PeakRssKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Starts a new peak at the present resident set size.
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Measurement {
    std::chrono::steady_clock::time_point start;
    rusage before{};

    Measurement() {
        ResetPeakRss();
        getrusage(RUSAGE_SELF, &before);
        start = std::chrono::steady_clock::now();
    }

    void Print(const char* step, const std::string& extra = "") const {
        const auto end = std::chrono::steady_clock::now();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        std::printf("{\"step\": \"%s\", \"wall\": %.6f, \"user\": %.6f, \"sys\": %.6f, "
                    "\"maxrss_kib\": %ld%s}\n",
                    step, std::chrono::duration<double>(end - start).count(),
                    Seconds(after.ru_utime) - Seconds(before.ru_utime),
                    Seconds(after.ru_stime) - Seconds(before.ru_stime), PeakRssKib(),
                    extra.c_str());
        std::fflush(stdout);
    }
};

bool ReadFile(const char* path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "qzs_bench_floppy_set: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qzs_bench_floppy_set SOURCE.zip\n");
        return 2;
    }
    const char* sourcePath = argv[1];

    // The limit: the same bytes copied once in memory, into memory already
    // mapped, so that only the moving of the bytes is measured.
    {
        Bytes source;
        if (!ReadFile(sourcePath, source)) return Fail(std::string("cannot read ") + sourcePath);
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[source.size()]);
        std::memset(copy.get(), 0, source.size());
        Measurement m;
        std::memcpy(copy.get(), source.data(), source.size());
        m.Print("copy");
        if (std::memcmp(copy.get(), source.data(), source.size()) != 0) return Fail("the copy differs");
    }

    auto machine = std::make_unique<Machine>();
    theMachine = machine.get();
    qzs::sim::SimPlatform& sim = machine->sim;
    sim.AddDrive('A', qzs::kDriveRemovable);
    sim.AddDrive('C', qzs::kDriveFixed);
    {
        Bytes source;
        if (!ReadFile(sourcePath, source)) return Fail(std::string("cannot read ") + sourcePath);
        sim.PutFile("C:\\source.zip", source);
    }

    qzs::TSpanning spanning(sim);
    const std::uint8_t noBoxes = 0;
    spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &noBoxes);
    spanning.SetCallback(QZS_CALLBACK_PROMPT, reinterpret_cast<void*>(&OnPrompt));
    spanning.SetCallback(QZS_CALLBACK_PROGRESS, reinterpret_cast<void*>(&OnProgress));
    spanning.SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage));

    {
        Measurement m;
        const std::int32_t result = spanning.Span("C:\\source.zip", "A:\\backup.zip");
        const std::string extra = ", \"disks\": " + std::to_string(machine->disks.size());
        if (result != 0 || !machine->errors.empty()) {
            return Fail("Span gave " + std::to_string(result) +
                        (machine->errors.empty() ? "" : ": " + machine->errors.front()));
        }
        m.Print("span", extra);
    }

    // Joining starts with no disk in the drive and the source gone, so that
    // the machine holds the data twice, as during the span and the copy.
    sim.Eject('A');
    sim.DeleteFile("C:\\source.zip");
    {
        Measurement m;
        const std::int32_t result = spanning.UnSpan("A:\\backup.zip", "C:\\joined.zip");
        if (result != 0 || !machine->errors.empty()) {
            return Fail("UnSpan gave " + std::to_string(result) +
                        (machine->errors.empty() ? "" : ": " + machine->errors.front()));
        }
        m.Print("unspan", ", \"disks\": " + std::to_string(machine->disks.size()));
    }

    Bytes source;
    if (!ReadFile(sourcePath, source)) return Fail(std::string("cannot read ") + sourcePath);
    const std::optional<Bytes> joined = sim.FileContent("C:\\joined.zip");
    if (!joined || *joined != source) return Fail("the joined archive differs from the source");
    return 0;
}
