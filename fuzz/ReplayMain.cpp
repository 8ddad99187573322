// Runs a fuzz target, built without libFuzzer, over given inputs: files,
// directories of files, and with --seeds NAME the target's built-in seeds.
// The tests replay the kept regression inputs and the seeds this way; any
// unsound outcome aborts the run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::size_t replayed = 0;

void Replay(const std::string& label, const std::vector<std::uint8_t>& input) {
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", label.c_str(), input.size());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ++replayed;
}

void ReplayFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    Replay(path.string(), input);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seeds" && i + 1 < argc) {
            for (const auto& seed : qzs::fuzz::SeedsFor(argv[++i])) Replay(seed.name, seed.input);
        } else if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(arg)) {
                if (e.is_regular_file() && e.path().filename().string()[0] != '.') {
                    files.push_back(e.path());
                }
            }
            std::sort(files.begin(), files.end());
            for (const auto& f : files) ReplayFile(f);
        } else if (std::filesystem::is_regular_file(arg)) {
            ReplayFile(arg);
        } else {
            std::fprintf(stderr, "no such input: %s\n", arg.c_str());
            return 2;
        }
    }
    std::fprintf(stderr, "%zu inputs replayed, all sound\n", replayed);
    return 0;
}
