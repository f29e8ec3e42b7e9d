// The help's Linux lines: the settings file, the ports folder's pinning, and
// the signals that stop a run.
#include "platform/help_notes.h"

namespace platform::help {

const char* const kSettingPlace =
    "          ~/.config/Tarvesk Projector/lumiforge.conf, where the window\n"
    "          installed as lumiforge reads it: a copy of the window under\n"
    "          another name keeps a setting of its own)\n";

const char* const kPinning =
    "ports --pin N COM<m>\n"
    "                  give the USB adapter behind COM<N> the fixed name COM<m>\n";

const char* const kStops =
    "not be saved, 128+signal when stopped by SIGINT, SIGQUIT, SIGTERM,\n"
    "SIGHUP or SIGPIPE between commands.\n";

}  // namespace platform::help
