// The check for a display before Qt starts.
#include "display_check.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printable.h"

namespace platform::winqt {
namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// One of Qt's own options that takes a value, as "-NAME VALUE" or "--NAME VALUE".
bool QtOption(int argc, char** argv, std::string_view name) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() == name.size() + 1 && arg.starts_with('-') && arg.ends_with(name)) {
            return true;
        }
        if (arg.size() == name.size() + 2 && arg.starts_with("--") && arg.ends_with(name)) {
            return true;
        }
    }
    return false;
}

bool PlatformChosen(int argc, char** argv) {
    return Set("QT_QPA_PLATFORM") || QtOption(argc, argv, "platform");
}

// "-display NAME" names an X display as DISPLAY does.
bool DisplayNamed(int argc, char** argv) {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || QtOption(argc, argv, "display");
}

std::string BaseName(const char* path) {
    const std::string_view whole = path != nullptr ? path : "";
    const auto slash = whole.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    return std::string(name.empty() ? std::string_view("lumiforge") : name);
}

void ReportNoDisplay(const std::string& name, std::string_view reason) {
    std::fprintf(stderr,
                 "%s: no display found (%s): start it in a desktop session, or on a virtual "
                 "display with \"xvfb-run %s\"\n",
                 name.c_str(), std::string(reason).c_str(), name.c_str());
    std::fflush(stderr);
}

// A message Qt gave while connecting, kept with copies of its context.
struct HeldMessage {
    QtMsgType type;
    std::string file;
    int line;
    std::string function;
    std::string category;
    QString text;
};

// Qt may log from its own threads while it connects.
struct Watch {
    std::mutex mutex;
    QtMessageHandler previous = nullptr;
    std::string name;
    std::vector<HeldMessage> held;
};

// Lives as long as the program: a thread of Qt's may still be in the handler
// as it is replaced.
Watch* gWatch = nullptr;

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    Watch& watch = *gWatch;
    const std::lock_guard lock(watch.mutex);
    if (type != QtFatalMsg) {
        const auto copy = [](const char* s) { return std::string(s != nullptr ? s : ""); };
        watch.held.push_back({type, copy(context.file), context.line, copy(context.function),
                              copy(context.category), text});
        return;
    }
    // Qt's first warning is the one that names the display and what failed.
    QString reason = text;
    for (const HeldMessage& message : watch.held) {
        if (message.type == QtWarningMsg || message.type == QtCriticalMsg) {
            reason = message.text;
            break;
        }
    }
    ReportNoDisplay(watch.name, "Qt: " + printable::Escaped(reason.toStdString()));
    std::_Exit(1);
}

}  // namespace

DisplayConnectionWatch::DisplayConnectionWatch(int argc, char** argv) {
    if (PlatformChosen(argc, argv)) {
        return;
    }
    static Watch watch;
    gWatch = &watch;
    gWatch->name = printable::Escaped(BaseName(argc > 0 ? argv[0] : nullptr));
    gWatch->previous = qInstallMessageHandler(HoldOrEnd);
    watching_ = true;
}

DisplayConnectionWatch::~DisplayConnectionWatch() {
    if (!watching_) {
        return;
    }
    qInstallMessageHandler(gWatch->previous);
    {
        const std::lock_guard lock(gWatch->mutex);
        for (const HeldMessage& message : gWatch->held) {
            const QMessageLogContext context(message.file.c_str(), message.line,
                                             message.function.c_str(), message.category.c_str());
            qt_message_output(message.type, context, message.text);
        }
        gWatch->held.clear();
    }
}

bool DisplayNamedOrReported(int argc, char** argv) {
    if (DisplayNamed(argc, argv) || PlatformChosen(argc, argv)) {
        return true;
    }
    ReportNoDisplay(printable::Escaped(BaseName(argc > 0 ? argv[0] : nullptr)),
                    "neither DISPLAY nor WAYLAND_DISPLAY is set");
    return false;
}

}  // namespace platform::winqt
