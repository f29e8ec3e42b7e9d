// The help's Windows lines: the registry key, pinning left to the system, and
// the console events that stop a run.
#include "platform/help_notes.h"

namespace platform::help {

const char* const kSettingPlace =
    "          HKEY_CURRENT_USER\\Software\\Tarvesk Projector\\Lumiforge\\Settings,\n"
    "          where Lumiforge.exe reads it: a copy of the window under\n"
    "          another name keeps a setting of its own)\n";

const char* const kPinning =
    "ports --pin N COM<m>\n"
    "                  refused: Windows numbers COM ports in Device Manager\n";

const char* const kStops =
    "not be saved, 130 when stopped by Ctrl+C and 149 by Ctrl+Break\n"
    "between commands.\n";

}  // namespace platform::help
