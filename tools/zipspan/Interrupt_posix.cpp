#include "Interrupt.h"

#include <csignal>
#include <initializer_list>

namespace zipspan {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int signal) {
    interrupted = 1;
    // A second Ctrl-C ends the program at once, should the clean-up hang.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a question waiting on the terminal sees EINTR and
    // gives up, so Ctrl-C also cancels while the program waits for an answer.
    action.sa_flags = 0;
    // SIGHUP: a closed terminal window or a dropped connection would
    // otherwise end the program in the middle of a join and leave a partial
    // archive.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored on entry (nohup, a background job of a script)
        // stays ignored, as the caller asked.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal, &action, nullptr);
    }
    // A closed pipe on stderr (zipspan ... 2>&1 | head -1) must not kill the
    // program in the middle of an operation: the write fails instead and the
    // operation runs to its end, with its clean-up.
    std::signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested() {
    return interrupted != 0;
}

}  // namespace zipspan
