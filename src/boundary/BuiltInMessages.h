// The message table compiled into builds that have no string-table resource.
// Generated from resources/messages.tsv at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzs {

struct MessageEntry {
    std::int32_t id;
    const char* text;
};

extern const MessageEntry kBuiltInMessages[];
extern const std::size_t kBuiltInMessageCount;

// The built-in table's text for id, or an empty text when it has none.
const char* BuiltInMessageText(std::int32_t id);

}  // namespace qzs
