/*
 * Wires together the parts that one library call needs and words the command's own messages. The
 * notes of the questions go to the host, while the host is built from the questions, so a pointer
 * set last closes that ring.
 */
#include "Session.h"

#include <unistd.h>

#include <cstdio>

#include "FileQueries.h"
#include "QuirnZipSpan.h"
#include "VolumeNames.h"

namespace zipspan {

Session::Session(OverwriteRule rule, bool showBar)
    : bar_(showBar && IsTerminal(STDERR_FILENO), STDERR_FILENO),
      questions_(tty_, rule, [this](const std::string& text) { hostForNotes_->Note(text); }),
      host_(bar_, questions_) {
    // The pointer is null until here, so no note may be sent while the members are being built.
    hostForNotes_ = &host_;
}

bool Session::CanAsk() {
    const Tty tty;
    return tty.Available();
}

void Say(const std::string& text) {
    std::fprintf(stderr, "zipspan: %s\n", Printable(text).c_str());
    std::fflush(stderr);
}

void Tell(bool quiet, const std::string& text) {
    if (!quiet) {
        std::printf("%s\n", Printable(text).c_str());
        std::fflush(stdout);
    }
}

int ExitStatusOf(std::int32_t result) {
    return result == QZS_RESULT_OK ? 0 : 1;
}

std::string Counted(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string MissingDirectory(const std::string& path) {
    std::string directory = SplitPath(path).directory;
    if (directory.empty()) {
        return std::string();  // the current directory
    }
    if (IsDirectory(directory) || !OnNumberedFileDrive(path)) {
        return std::string();
    }
    // Shown without its trailing separator, as one would type it to make it.
    std::string shown = directory;
    // A path of separators alone keeps one of them, so the root is shown as / and not as nothing.
    while (shown.size() > 1 && IsPathSeparator(shown.back())) {
        shown.pop_back();
    }
    return "the directory " + shown + " does not exist; make it first (or choose another one)";
}

}  // namespace zipspan
