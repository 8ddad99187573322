// The three callbacks that the library calls during an operation, and what
// they feed: the progress bar, the questions and stderr. The library calls
// them on this thread from inside Span/UnSpan/IsLast; one Host is
// registered at a time.
#pragma once

#include <string>

#include "ProgressBar.h"
#include "Questions.h"

namespace zipspan {

class Host {
public:
    Host(ProgressBar& bar, Questions& questions);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // A line of our own on stderr, "zipspan: ..." (kept clear of the bar).
    void Note(const std::string& text);

    // Called through the registered C callbacks.
    void OnProgress(int code, const char* text, int number, unsigned char* cancel);
    void OnMessage(int code, const char* text);
    int OnPrompt(int kind, int number, int total, const char* text);

private:
    ProgressBar& bar_;
    Questions& questions_;
    bool cancelledOnInterrupt_ = false;
};

}  // namespace zipspan
