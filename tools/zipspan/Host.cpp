/*
 * Connects the library's C callbacks to one Host object. The constructor registers free functions
 * that reach the object through a pointer shared by this file, and the destructor takes them out
 * again. Progress events feed the bar, messages and findings become lines on stderr that a handler
 * may hold back or drop, and prompts go to the questions. Progress events and prompts also look
 * for a pending interrupt and turn it into a cancel, announced once per Host.
 */
#include "Host.h"

#include <cstdio>

#include "Interrupt.h"
#include "LibraryMessages.h"
#include "QuirnZipSpan.h"
#include "VolumeNames.h"

namespace zipspan {
namespace {

// The callbacks carry no context argument, so this pointer stands in for one. A second Host alive
// at the same time would take over the first one's callbacks, and the end of either would
// unregister both.
Host* current = nullptr;

// The 64-bit progress callback: totals and entries of 2 GiB and more come
// whole, so that the bar and the rate stay right.
void QZS_CALL ProgressThunk(int32_t code, const char* text, int64_t number, uint8_t* cancel) {
    Host* host = current;
    if (host == nullptr) {
        return;
    }
    // The two events that come for every entry go straight to the inline tests and skip the switch
    // in OnProgress.
    if (code == QZS_PROGRESS_BYTES) {
        host->OnBytes(number, cancel);
    } else if (code == QZS_PROGRESS_ENTRY) {
        host->OnEntry(text, cancel);
    } else {
        host->OnProgress(code, text, number, cancel);
    }
}

void QZS_CALL MessageThunk(int32_t code, const char* text) {
    if (current != nullptr) {
        current->OnMessage(code, text);
    }
}

int32_t QZS_CALL PromptThunk(int32_t kind, int32_t number, int32_t total, const char* text) {
    // Without a Host nobody can be asked, so the answer is a cancel rather than a consent.
    return current != nullptr ? current->OnPrompt(kind, number, total, text) : QZS_ANSWER_CANCEL;
}

void QZS_CALL FindingThunk(int32_t code, int32_t /*volume*/, const char* /*entry*/, const char* text) {
    if (current != nullptr) {
        current->OnFinding(code, text);
    }
}

}  // namespace

Host::Host(ProgressBar& bar, Questions& questions) : bar_(bar), questions_(questions) {
    current = this;
    // Questions come to this program, never as message boxes.
    const unsigned char off = 0;
    SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &off);
    // The casts to void* drop the signatures, so the compiler cannot notice a thunk that no longer
    // matches what its slot expects.
    SetCallback(QZS_CALLBACK_PROGRESS_64, reinterpret_cast<void*>(&ProgressThunk));
    SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&MessageThunk));
    SetCallback(QZS_CALLBACK_PROMPT, reinterpret_cast<void*>(&PromptThunk));
    SetCallback(QZS_CALLBACK_VERIFY, reinterpret_cast<void*>(&FindingThunk));
}

Host::~Host() {
    SetCallback(QZS_CALLBACK_PROGRESS_64, nullptr);
    SetCallback(QZS_CALLBACK_MESSAGE, nullptr);
    SetCallback(QZS_CALLBACK_PROMPT, nullptr);
    SetCallback(QZS_CALLBACK_VERIFY, nullptr);
    current = nullptr;
}

void Host::Note(const std::string& text) {
    // The bar is wiped first, or the text would land on its row. Hide and Show count their depth,
    // so a note written while the bar is already hidden does not bring it back.
    bar_.Hide();
    std::fprintf(stderr, "zipspan: %s\n", text.c_str());
    std::fflush(stderr);
    bar_.Show();
}

void Host::OnProgress(int code, const char* text, std::int64_t number, unsigned char* cancel) {
    switch (code) {
        case QZS_PROGRESS_TOTAL_BYTES:
            bar_.SetTotal(number);
            break;
        case QZS_PROGRESS_ENTRY:
            OnEntry(text, cancel);
            return;
        case QZS_PROGRESS_BYTES:
            OnBytes(number, cancel);
            return;
        case QZS_PROGRESS_END:
            bar_.Finish();
            return;  // not cancellable
        case QZS_PROGRESS_ENTRY_COUNT:
            entries_ = number;
            return;  // not cancellable
        default:
            break;
    }
    // Reached after a new total and for codes not listed above, so these can cancel too.
    if (InterruptRequested()) {
        CancelOnInterrupt(cancel);
    }
}

void Host::DrawThenCheck(unsigned char* cancel) {
    // Draws at most one frame per 100 ms, while the interrupt is tested on each call.
    bar_.DrawIfDue();
    if (InterruptRequested()) {
        CancelOnInterrupt(cancel);
    }
}

void Host::ShowEntryThenCheck(const char* name, unsigned char* cancel) {
    bar_.BeginEntry(name != nullptr ? name : "");
    if (InterruptRequested()) {
        CancelOnInterrupt(cancel);
    }
}

void Host::CancelOnInterrupt(unsigned char* cancel) {
    // An event without a flag cannot cancel, so the notice also waits for one that can.
    if (cancel == nullptr) {
        return;
    }
    if (!cancelledOnInterrupt_) {
        Note("interrupted; cancelling");
    }
    cancelledOnInterrupt_ = true;
    *cancel = 1;
}

void Host::OnFinding(int code, const char* text) {
    // These entries are counted and noted directly, past the report handler; RunTest adds the
    // count to its summary.
    if (code == QZS_FINDING_ENCRYPTED || code == QZS_FINDING_OTHER_METHOD) {
        ++notDecompressed_;
        Note("note: " + Printable(text != nullptr ? text : ""));
        return;
    }
    Report(code, text);
}

void Host::Report(int code, const char* text) {
    // One line per report: line breaks inside a text become spaces.
    std::string line = Printable(text != nullptr ? text : "");
    std::string raw = text != nullptr ? text : "";
    // Line breaks are looked for in the raw text and blanked at the same index in the printable
    // one, which requires Printable to keep the length of its input.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n' || raw[i] == '\r') {
            line[i] = ' ';
        }
    }
    line = "error " + std::to_string(code) + ": " + line;
    // A cancel that this program gave by rule (no terminal to ask, or
    // --no-clobber) has been explained already: nobody cancelled.
    if (code == library::kUserCanceled && questions_.DeclinedByRule()) {
        return;
    }
    // The handler is called while the library's operation is still under way, with the finished
    // line, such as "error 264: ..."; Note puts "zipspan: " in front.
    switch (handler_ ? handler_(code, line) : ReportAction::Print) {
        case ReportAction::Print:
            Note(line);
            break;
        case ReportAction::Hold:
            held_.push_back(line);
            break;
        case ReportAction::Drop:
            break;
    }
}

void Host::PrintHeld() {
    for (const std::string& line : held_) {
        Note(line);
    }
    // Emptied so that a second call does not repeat the lines.
    held_.clear();
}

int Host::OnPrompt(int kind, int number, int total, const char* text) {
    // The volume about to be written: a disk asked for, or a numbered file
    // that already exists.
    if (kind == QZS_PROMPT_INSERT_VOLUME_OF || kind == QZS_PROMPT_INSERT_VOLUME) {
        bar_.SetVolume(number);
    } else if (kind == QZS_PROMPT_OVERWRITE_FILE && text != nullptr) {
        // The volume number is read from the file's name, trying one naming scheme after the
        // other; a name that fits neither leaves the bar's volume as it was.
        std::optional<NumberedVolume> volume = ParseVolumeFileName(text);
        if (!volume) {
            volume = ParseSplitVolumeName(text);
        }
        if (volume) {
            bar_.SetVolume(volume->number);
        }
    }
    // With an interrupt already pending the question is not asked at all.
    if (InterruptRequested()) {
        if (!cancelledOnInterrupt_) {
            Note("interrupted; cancelling");
        }
        cancelledOnInterrupt_ = true;
        return QZS_ANSWER_CANCEL;
    }
    // Hiding also stops the bar's clock, so the time spent waiting for an answer does not lower
    // the rate shown.
    bar_.Hide();
    int answer = questions_.Answer(kind, number, total, text);
    bar_.Show();
    // Ctrl-C may have come during the question; the cancel then replaces whatever answer was
    // given, so that no overwrite goes ahead on it.
    if (InterruptRequested()) {
        if (!cancelledOnInterrupt_) {
            Note("interrupted; cancelling");
        }
        cancelledOnInterrupt_ = true;
        return QZS_ANSWER_CANCEL;
    }
    return answer;
}

}  // namespace zipspan
