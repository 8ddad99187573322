// The callbacks that the library calls during an operation, and what
// they feed: the progress bar, the questions and stderr. The library calls
// them on this thread from inside Span/UnSpan/Verify/IsLast; one Host is
// registered at a time.
#pragma once

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "Interrupt.h"
#include "ProgressBar.h"
#include "Questions.h"

namespace zipspan {

// What becomes of a report of the library (its "error CODE: TEXT" line):
// printed at once, held back to be printed under the command's own words
// once the operation has ended, or dropped because the command has said it
// in its own words already.
enum class ReportAction { Print, Hold, Drop };

class Host {
public:
    using ReportHandler = std::function<ReportAction(int code, const std::string& line)>;

    Host(ProgressBar& bar, Questions& questions);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // A line of our own on stderr, "zipspan: ..." (kept clear of the bar).
    void Note(const std::string& text);

    // Decides, report by report, what is done with the library's lines;
    // without one every line is printed at once.
    void SetReportHandler(ReportHandler handler) { handler_ = std::move(handler); }
    // Prints the lines held back, in the order they came.
    void PrintHeld();

    // Called through the registered C callbacks.
    void OnProgress(int code, const char* text, std::int64_t number, unsigned char* cancel);
    void OnMessage(int code, const char* text) {
        if (code != 0) {  // 0: status texts ("Copying: name"); the bar shows the entry already
            Report(code, text);
        }
    }
    int OnPrompt(int kind, int number, int total, const char* text);
    // A finding of a check: a problem is reported as an error, an entry that
    // could not be decompressed as a note.
    void OnFinding(int code, const char* text);

    // Entries the operation announced, and those a check could not decompress.
    std::int32_t Entries() const { return entries_; }
    std::int32_t NotDecompressed() const { return notDecompressed_; }

    // The two events that come for every entry: a piece was written (by
    // far the most frequent event), and an entry begins. With the bar off
    // or hidden and no Ctrl-C they do nothing more than these tests.
    void OnBytes(std::int64_t number, unsigned char* cancel) {
        if (bar_.CountBytes(number)) {
            DrawThenCheck(cancel);
        } else if (InterruptRequested()) {
            CancelOnInterrupt(cancel);
        }
    }
    void OnEntry(const char* name, unsigned char* cancel) {
        if (bar_.Enabled()) {  // the name is only ever shown on the bar
            ShowEntryThenCheck(name, cancel);
        } else if (InterruptRequested()) {
            CancelOnInterrupt(cancel);
        }
    }

private:
    void Report(int code, const char* text);
    // Sets the event's cancel flag (when it has one), saying why the first time.
    void CancelOnInterrupt(unsigned char* cancel);
    // The bar's part of OnBytes and OnEntry, then the test for Ctrl-C.
    void DrawThenCheck(unsigned char* cancel);
    void ShowEntryThenCheck(const char* name, unsigned char* cancel);

    ProgressBar& bar_;
    Questions& questions_;
    bool cancelledOnInterrupt_ = false;
    ReportHandler handler_;
    std::vector<std::string> held_;
    std::int32_t entries_ = 0;
    std::int32_t notDecompressed_ = 0;
};

}  // namespace zipspan
