// A console program's entry. The system's own entry (main, or wmain with the
// arguments in UTF-16) belongs to the platform, which calls ConsoleMain with
// the arguments in UTF-8, so that the program reads them the same everywhere.
#pragma once

// Defined by the program: its exit status for its arguments.
int ConsoleMain(int argc, const char* const* argv);
