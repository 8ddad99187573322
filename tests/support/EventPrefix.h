// The progress events of a run that stopped early (a cancel, a failure),
// held against those of the same run carried to the end.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "support/HostRecorder.h"

namespace qzs::test {

// The events heard are the first `heard` events of the complete run, in
// order and with the same numbers and texts, and then the end event alone.
inline void ExpectPrefixThenEnd(const std::vector<ProgressEvent>& events,
                                const std::vector<ProgressEvent>& complete, std::size_t heard) {
    ASSERT_EQ(events.size(), heard + 1);
    ASSERT_LE(heard, complete.size());
    for (std::size_t i = 0; i < heard; ++i) {
        EXPECT_EQ(events[i].code, complete[i].code) << "event " << i;
        EXPECT_EQ(events[i].number, complete[i].number) << "event " << i;
        EXPECT_EQ(events[i].text, complete[i].text) << "event " << i;
    }
    EXPECT_EQ(events.back().code, QZS_PROGRESS_END);
}

}  // namespace qzs::test
