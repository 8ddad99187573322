#include "verify/JoinSources.h"

#include <algorithm>

namespace qzs::verify {

std::pair<std::int32_t, std::int32_t> JoinSources::Of(std::uint64_t joinedOffset) const {
    // The entry whose header was copied last at or before the offset.
    const auto after = std::upper_bound(copied_.begin(), copied_.end(), joinedOffset,
                                        [](std::uint64_t at, const Copied& c) { return at < c.joined; });
    if (after == copied_.begin()) return {0, 0};
    const Copied& entry = *(after - 1);
    // Its bytes run up to where the next record begins: on the volume
    // before, when that is the start of one.
    const Copied& next = after == copied_.end() ? directory_ : *after;
    std::uint32_t last = next.volume;
    if (next.offset == 0 && last > entry.volume) --last;
    last = std::max(last, entry.volume);
    return {static_cast<std::int32_t>(entry.volume), static_cast<std::int32_t>(last)};
}

}  // namespace qzs::verify
