// The program's entry point: sets up Qt and runs the one application object.
// SIGTERM, SIGHUP, SIGINT and SIGQUIT close the main window the way its close
// box does, so a session's end, a dropped terminal, Ctrl+C in the terminal it
// was started from or a service manager's stop takes the program's own way out,
// never one between the two frames of a command. A signal that was ignored when
// the program started (nohup, a shell's background job) stays ignored: whoever
// started it asked for that. A trace reader that went away (SIGPIPE) ends
// nothing: the bench keeps its window.
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <optional>

#include "display_check.h"
#include "platform/app.h"
#include "platform/console.h"
#include "platform/trace_output.h"
#include "termination.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

void CloseOnTerminate(QApplication& application) {
    // A full pipe already holds the news: a flood of signals must never leave
    // the handler, and with it the window's thread, waiting for room in it.
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0 ||
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        platform::winqt::CloseForTermination();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            ::sigaction(signal, &action, nullptr);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard output would otherwise be
    // the display connection or a port, and the trace would be written there.
    if (!platform::console::OpenMissingStandardDescriptors()) {
        return 1;
    }
    // The window's thread also runs the exchanges with the projector: a reader
    // that stops taking the trace must never hold it, least of all between the
    // two frames of one command.
    platform::trace_output::QueueStandardOutput();
    if (!platform::winqt::DisplayNamedOrReported(argc, argv)) {
        return 1;
    }
    std::optional<platform::winqt::DisplayConnectionWatch> watch(std::in_place, argc, argv);
    QApplication application(argc, argv);
    watch.reset();
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return 1;
    }
    CloseOnTerminate(application);
    const int code = app->InitInstance() ? app->Run() : app->ExitInstance();
    platform::trace_output::FinishStandardOutput();
    return code;
}
