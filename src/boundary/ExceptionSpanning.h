// The library's only exception type. Every failure inside an operation is
// raised as one, carrying the MessageId that names it and the text looked up
// for that id; only the failure handlers at the end of Span and UnSpan catch it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "boundary/MessageId.h"

namespace qzs {

class Platform;

class ExceptionSpanning : public std::exception {
public:
    // The text is the message table's text for id, filled with the argument
    // where one is given, or the not-found text when the table has none.
    ExceptionSpanning(Platform& platform, MessageId id);
    ExceptionSpanning(Platform& platform, MessageId id, std::int32_t number);
    ExceptionSpanning(Platform& platform, MessageId id, const std::string& text);
    // Each text fills the next %s.
    ExceptionSpanning(Platform& platform, MessageId id, const std::vector<std::string>& texts);

    MessageId Id() const noexcept { return id_; }
    const std::string& Message() const noexcept { return message_; }
    std::int32_t HelpContext() const noexcept { return 0; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    MessageId id_;
    std::string message_;
};

// "Error: Can not find error resource string: " followed by id.
std::string NotFoundText(MessageId id);

}  // namespace qzs
