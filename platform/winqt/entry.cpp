// The program's entry point: sets up Qt and runs the one application object.
// SIGTERM and SIGHUP close the main window the way its close box does, so a
// session's end, a dropped terminal or a service manager's stop takes the
// program's own way out, never one between the two frames of a command. A trace
// reader that went away (SIGPIPE) ends nothing: the bench keeps its window.
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <optional>

#include "display_check.h"
#include "platform/app.h"
#include "platform/console.h"
#include "termination.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

void CloseOnTerminate(QApplication& application) {
    if (::pipe(g_signalPipe) != 0) {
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
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard output would otherwise be
    // the display connection or a port, and the trace would be written there.
    if (!platform::console::OpenMissingStandardDescriptors()) {
        return 1;
    }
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
    if (!app->InitInstance()) {
        return app->ExitInstance();
    }
    return app->Run();
}
