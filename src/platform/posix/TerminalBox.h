// A message box asked as a question on a terminal: the caption, the text and
// the buttons are written out, and the answer is read as one line.
#pragma once

#include <cstdint>
#include <string>

namespace qzs::posix {

// Asks through the given descriptors until an answer names one of the
// style's buttons (its first letter or its whole name, in any case); an
// empty line chooses the default button. Returns the Win32 answer code of
// the button, or 0 when the input ends or fails first.
std::int32_t AskOnTerminal(int input, int output, const std::string& text,
                           const std::string& caption, std::uint32_t style);

}  // namespace qzs::posix
