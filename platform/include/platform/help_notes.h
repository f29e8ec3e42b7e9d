// What a command-line program's help says differently on each system: where
// the window's setting is kept, what pinning a port does, and which stops end
// a run. Whole lines of the help, each ending in "\n", wrapped as the rest.
#pragma once

namespace platform::help {

// Follows "(VALUE 0 to 255; an accepted value is saved for the window, in".
extern const char* const kSettingPlace;
// The `ports --pin` entry of the command list.
extern const char* const kPinning;
// Ends the exit-status paragraph, after "5 a current was accepted but could".
extern const char* const kStops;

}  // namespace platform::help
