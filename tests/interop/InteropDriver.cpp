// A minimal host for the interoperability tests: runs one Span or UnSpan
// through the public C API on real files, with message boxes off, and prints
// every error report.
//   qzs_interop_driver span SOURCE TARGET MAX_VOLUME_SIZE
//   qzs_interop_driver unspan LAST_VOLUME TARGET
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QuirnZipSpan.h"

namespace {

void QZS_CALL OnMessage(int32_t code, const char* text) {
    if (code != 0) std::fprintf(stderr, "error %d: %s\n", static_cast<int>(code), text);
}

// Every question is answered as a careful host would: replace nothing
// without asking, and a missing disk cannot be inserted here.
int32_t QZS_CALL OnPrompt(int32_t, int32_t, int32_t, const char*) { return QZS_ANSWER_CANCEL; }

}  // namespace

int main(int argc, char** argv) {
    const std::uint8_t noBoxes = 0;
    SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &noBoxes);
    SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage));
    SetCallback(QZS_CALLBACK_PROMPT, reinterpret_cast<void*>(&OnPrompt));
    if (argc == 5 && std::strcmp(argv[1], "span") == 0) {
        const int64_t size = std::strtoll(argv[4], nullptr, 10);
        SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE_64, &size);
        return Span(argv[2], argv[3]) == 0 ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "unspan") == 0) {
        return UnSpan(argv[2], argv[3]) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s span SOURCE TARGET MAX | unspan LAST TARGET\n", argv[0]);
    return 2;
}
