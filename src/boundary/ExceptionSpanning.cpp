/*
 * Builds the exception's text in two steps: the constructor taking an id alone looks the text up,
 * and the others delegate to it before filling the placeholders with their arguments.
 */
#include "boundary/ExceptionSpanning.h"

#include "boundary/Format.h"
#include "platform/Platform.h"

namespace qzs {

std::string NotFoundText(MessageId id) {
    return "Error: Can not find error resource string: " + std::to_string(id);
}

ExceptionSpanning::ExceptionSpanning(Platform& platform, MessageId id)
    : id_(id), message_(platform.LoadString(id)) {
    // An empty lookup counts as a missing text, so the message is never empty: id 999 would end it
    // with "string: 999".
    if (message_.empty()) message_ = NotFoundText(id);
}

// The not-found text has no placeholder, so formatting leaves it unchanged.
ExceptionSpanning::ExceptionSpanning(Platform& platform, MessageId id, std::int32_t number)
    : ExceptionSpanning(platform, id) {
    message_ = FormatNumber(message_, number);
}

ExceptionSpanning::ExceptionSpanning(Platform& platform, MessageId id, const std::string& text)
    : ExceptionSpanning(platform, id) {
    message_ = FormatText(message_, text);
}

ExceptionSpanning::ExceptionSpanning(Platform& platform, MessageId id, const std::vector<std::string>& texts)
    : ExceptionSpanning(platform, id) {
    // No numbers are passed, so a %d in the text stays as it is.
    message_ = FormatMessage(message_, {}, texts);
}

}  // namespace qzs
