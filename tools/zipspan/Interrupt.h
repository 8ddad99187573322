// Ctrl-C (and SIGTERM, and SIGHUP when the terminal goes away) while an
// operation runs: the handler only notes the request; the progress callback
// turns it into a cancel at the next event, so the library finishes its own
// clean-up before the program exits.
#pragma once

namespace zipspan {

void InstallInterruptHandlers();
bool InterruptRequested();

}  // namespace zipspan
