// Matching central headers to their rows: every lookup of a full table of
// 65535 entries, the largest an archive without ZIP64 can hold.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zip/EntryTable.h"

namespace {

std::vector<std::string> Names(std::size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) names.push_back("dir/sub/file-" + std::to_string(i) + ".txt");
    return names;
}

void FindEveryEntry(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto names = Names(n);
    qzs::EntryTable table(n);
    for (std::size_t i = 0; i < n; ++i) {
        table.FillName(i, reinterpret_cast<const std::uint8_t*>(names[i].data()),
                       static_cast<std::uint16_t>(names[i].size()));
    }
    for (auto _ : state) {
        for (const auto& name : names) {
            benchmark::DoNotOptimize(table.Find(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                static_cast<std::uint16_t>(name.size())));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(FindEveryEntry)->Arg(1000)->Arg(65535);

}  // namespace
