// What every command sets up around one call of the library: the terminal,
// the progress bar, the questions and the host callbacks; and the words the
// command says itself.
#pragma once

#include <cstdint>
#include <string>

#include "Host.h"
#include "ProgressBar.h"
#include "Questions.h"
#include "Terminal.h"

namespace zipspan {

class Session {
public:
    Session(OverwriteRule rule, bool showBar);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Whether a terminal is there to ask questions on.
    static bool CanAsk();

    Host& host() { return host_; }
    Questions& questions() { return questions_; }
    ProgressBar& bar() { return bar_; }

private:
    Tty tty_;
    ProgressBar bar_;
    Host* hostForNotes_ = nullptr;
    Questions questions_;
    Host host_;
};

// "zipspan: text" on stderr, for what is said before or after an operation.
void Say(const std::string& text);
// The command's result on stdout (the volumes written, the archive joined),
// unless the command is quiet.
void Tell(bool quiet, const std::string& text);

// The exit status for a result of Span or UnSpan.
int ExitStatusOf(std::int32_t result);

// "1 volume", "3 volumes".
std::string Counted(long long n, const char* one, const char* many);

// The directory that would hold a file at path does not exist: the words
// for it, the same whether path names the directory itself (with its
// trailing separator) or a file in it; empty when it does exist, and on
// drives of removable disks, whose disk may not be in the drive yet.
std::string MissingDirectory(const std::string& path);

}  // namespace zipspan
