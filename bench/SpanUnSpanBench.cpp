// Throughput of a whole Span and UnSpan through the public C API on real
// files: one archive of stored data cut into 1 MiB numbered volumes and
// joined again, in a scratch directory under the system's temp directory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "QuirnZipSpan.h"

namespace fs = std::filesystem;

namespace {

// Low byte first, the byte order ZIP records use: 0x1234 is appended as 34 12.
void Put16(std::vector<char>& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::vector<char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A stored archive of `entries` entries of `entrySize` bytes each. The CRCs
// are left 0: the library copies and never checks data.
std::vector<char> MakeArchive(int entries, std::uint32_t entrySize) {
    std::vector<char> out;
    std::vector<std::uint32_t> offsets;
    std::vector<std::string> names;
    for (int i = 0; i < entries; ++i) {
        names.push_back("data/file" + std::to_string(i) + ".bin");
        // Taken before the local header is appended, so it is the header's own position, which the
        // central header must hold.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        Put32(out, 0x04034B50); Put16(out, 10); Put16(out, 0); Put16(out, 0);
        // Method 0 (stored) means the compressed and uncompressed sizes must be equal, hence
        // entrySize twice.
        Put16(out, 0); Put16(out, 0); Put32(out, 0); Put32(out, entrySize); Put32(out, entrySize);
        Put16(out, static_cast<std::uint16_t>(names.back().size())); Put16(out, 0);
        out.insert(out.end(), names.back().begin(), names.back().end());
        // The cast keeps the low 8 bits, so the pattern repeats every 256 bytes and is shifted by
        // the entry number: entry 1 starts 1, 32, 63.
        for (std::uint32_t k = 0; k < entrySize; ++k) out.push_back(static_cast<char>(k * 31 + i));
    }
    const auto central = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < entries; ++i) {
        Put32(out, 0x02014B50); Put16(out, 20); Put16(out, 10); Put16(out, 0); Put16(out, 0);
        Put16(out, 0); Put16(out, 0); Put32(out, 0); Put32(out, entrySize); Put32(out, entrySize);
        Put16(out, static_cast<std::uint16_t>(names[i].size())); Put16(out, 0); Put16(out, 0);
        Put16(out, 0); Put16(out, 0); Put32(out, 0); Put32(out, offsets[i]);
        out.insert(out.end(), names[i].begin(), names[i].end());
    }
    // Must be computed before the end record is appended, or that record would be counted in the
    // directory's size.
    const auto centralSize = static_cast<std::uint32_t>(out.size()) - central;
    Put32(out, 0x06054B50); Put16(out, 0); Put16(out, 0);
    // The entry counts are 16-bit fields, so entries must stay at or below 65535.
    Put16(out, static_cast<std::uint16_t>(entries)); Put16(out, static_cast<std::uint16_t>(entries));
    Put32(out, centralSize); Put32(out, central); Put16(out, 0);
    return out;
}

// The process id keeps simultaneous runs apart, and the destructor clears the directory also when
// the loop is left early.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("qzs-bench-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

void SpanAndUnSpan(benchmark::State& state) {
    Scratch scratch;
    // The argument counts data bytes only. For 16 MiB each entry gets 262144 bytes, and headers
    // and names add 6786 more, so the set needs more than sixteen 1 MiB volumes.
    const auto archive = MakeArchive(64, static_cast<std::uint32_t>(state.range(0)) / 64);
    const fs::path source = scratch.dir / "source.zip";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Span opens it.
    std::ofstream(source, std::ios::binary).write(archive.data(), static_cast<std::streamsize>(archive.size()));
    const std::uint8_t noBoxes = 0;
    SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &noBoxes);
    const std::int32_t volumeSize = 1 << 20;
    SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &volumeSize);

    for (auto _ : state) {
        // Clears the previous round's volumes and joined archive, so the search below sees only
        // this round's set. This is inside the timed loop and counts towards the result.
        for (const auto& entry : fs::directory_iterator(scratch.dir)) {
            if (entry.path() != source) fs::remove(entry.path());
        }
        const fs::path target = scratch.dir / "set.zip";
        if (Span(source.c_str(), target.c_str()) != 0) {
            state.SkipWithError("Span failed");
            break;
        }
        std::string last;
        for (const auto& entry : fs::directory_iterator(scratch.dir)) {
            const auto name = entry.path().filename().string();
            // Keeps the greatest path in byte order, which is the last volume as long as volume
            // numbers have equal width. The prefix leaves out source.zip.
            if (name.rfind("set", 0) == 0 && entry.path().string() > last) last = entry.path().string();
        }
        const fs::path joined = scratch.dir / "joined.zip";
        if (UnSpan(last.c_str(), joined.c_str()) != 0) {
            state.SkipWithError("UnSpan failed");
            break;
        }
    }
    // Doubled because each round handles the archive twice, once in Span and once in UnSpan.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.size() * 2));
}
BENCHMARK(SpanAndUnSpan)->Arg(16 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
