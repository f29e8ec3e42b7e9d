// The console's stop as something a thread can wait on, on Windows: the flag
// StopSignal() reads has no handle, and a thread asleep in
// WaitForMultipleObjects would not see it change. Only Windows code waits on
// it; the rest of the program reads the flag.
#pragma once

#include <windows.h>

namespace platform::console {

// A manual-reset event that is set, and stays set, once a stop was asked for
// (CatchStopSignals): a wait that includes it ends at the stop, also one that
// starts after it. Made on the first call, kept for the life of the process;
// null when the system gave no event, and then only the flag tells.
HANDLE StopEvent();

// The session ends (a log-off or a shutdown) and a window of the program was
// told (WM_ENDSESSION): noted as the console's own notice would be, SIGTERM.
// A console program with windows gets the window's message in place of the
// console's notice, and the system ends it soon after the message is handled.
void NoteSessionEnd();

}  // namespace platform::console
