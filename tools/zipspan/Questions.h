// Answers to the library's questions (insert a disk, overwrite a file, not
// enough space): asked on the terminal in plain words, or answered by rule
// when --yes / --no-clobber was given or no terminal is there to ask.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Terminal.h"

namespace zipspan {

enum class OverwriteRule {
    Ask,     // ask on the terminal; without one, never overwrite
    Always,  // --yes
    Never,   // --no-clobber
};

class Questions {
public:
    // note: prints one explanatory line on stderr (for answers given by rule).
    Questions(const Tty& tty, OverwriteRule rule, std::function<void(const std::string&)> note);

    // The answer code for one question of the library.
    std::int32_t Answer(std::int32_t kind, std::int32_t number, std::int32_t total,
                        const char* text);

    // Whether the terminal's user may be asked at all.
    bool Interactive() const { return tty_.Available(); }
    // Whether a question was answered Cancel by rule (no terminal to ask,
    // --no-clobber, or "none" chosen earlier) rather than by the user: the
    // library's "User canceled operation" is then no news, and not true.
    bool DeclinedByRule() const { return declinedByRule_; }
    // Asks a yes/no question on the terminal; false without one.
    bool Confirm(const std::string& question);

private:
    std::int32_t Overwrite(const std::string& question, const std::string& path);
    std::int32_t Decline(const std::string& why);
    std::int32_t InsertDisk(const std::string& request);
    std::int32_t NotEnoughSpace();
    // Asks until one of the answers is given: a letter of letters (as
    // typed, else in lower case) or its word (yes, no, all, none, cancel,
    // retry); '\n' in letters takes an empty line. 0 when the wait ended
    // (end of input, Ctrl-C).
    char Ask(const std::string& question, const std::string& letters);

    const Tty& tty_;
    OverwriteRule rule_;
    // "none" was chosen: the rule for the questions after it.
    bool noneChosen_ = false;
    bool declinedByRule_ = false;
    std::function<void(const std::string&)> note_;
};

// Control characters replaced, so that names read from an archive or a disk
// cannot drive the terminal.
std::string Printable(const std::string& text);

}  // namespace zipspan
