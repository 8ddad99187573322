#include "Interrupt.h"

#include <windows.h>

namespace zipspan {
namespace {

// Set on the thread the console starts for the handler, read by the
// operation's thread.
volatile LONG interrupted = 0;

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
            // the process whatever a handler does; the flag still cancels
            // what can be cancelled in the time that is left.
            InterlockedExchange(&interrupted, 1);
            return FALSE;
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
