// The program's entry point: the trace's way to standard output, then the one
// application object's start-up. A program of the graphical subsystem has a
// standard output only when its starter gave it one (Lumiforge.exe > trace.txt);
// the trace then goes there line by line through a queue of its own, so a
// reader that stops taking it never holds the window's thread, which also
// runs the exchanges with the projector.
#include "platform/app.h"
#include "platform/trace_output.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    platform::trace_output::QueueStandardOutput();
    int code = 1;
    if (CWinApp* app = AfxGetApp()) {
        // Named now, from the executable, before anything reads the settings.
        app->AppName();
        code = app->InitInstance() ? app->Run() : app->ExitInstance();
    }
    platform::trace_output::FinishStandardOutput();
    return code;
}
