// Writes the built-in seeds of one fuzz target as files into a directory,
// the corpus a fuzzing run starts from. Usage: qzs_fuzz_seeds TARGET DIR
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Seeds.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s locate|span|unspan DIRECTORY\n", argv[0]);
        return 2;
    }
    const auto seeds = qzs::fuzz::SeedsFor(argv[1]);
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds for %s\n", argv[1]);
        return 2;
    }
    std::filesystem::create_directories(argv[2]);
    for (const auto& seed : seeds) {
        std::ofstream out(std::filesystem::path(argv[2]) / ("seed-" + seed.name),
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.input.data()),
                  static_cast<std::streamsize>(seed.input.size()));
        if (!out) return 1;
    }
    return 0;
}
