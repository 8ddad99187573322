/*
 * Looks a message text up by id in the compiled-in table with a linear scan; the first match wins.
 */
#include "boundary/BuiltInMessages.h"

namespace qzs {

const char* BuiltInMessageText(std::int32_t id) {
    for (std::size_t i = 0; i < kBuiltInMessageCount; ++i) {
        if (kBuiltInMessages[i].id == id) return kBuiltInMessages[i].text;
    }
    return "";
}

}  // namespace qzs
