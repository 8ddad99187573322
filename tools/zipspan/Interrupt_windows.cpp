#include "Interrupt.h"

#include <windows.h>

namespace zipspan {
namespace {

// Set on the thread the console starts for the handler, read by the
// operation's thread.
volatile LONG interrupted = 0;

// Within the time Windows grants a handler of a closing console (5 s).
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // A second Ctrl-C ends the program at once, should the clean-up
            // hang: the default handler runs.
            if (InterlockedExchange(&interrupted, 1) != 0) {
                return FALSE;
            }
            return TRUE;
        default:
            // Closing the console window, logging off or shutting down end
            // the process a few seconds after this event whatever a handler
            // does. Holding the event meanwhile lets the operation cancel
            // and clean up (no partial archive left behind); the program
            // ends as soon as main returns.
            InterlockedExchange(&interrupted, 1);
            Sleep(kCloseGraceMs);
            return TRUE;
    }
}

}  // namespace

void InstallInterruptHandlers() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool InterruptRequested() {
    return InterlockedCompareExchange(&interrupted, 0, 0) != 0;
}

}  // namespace zipspan
