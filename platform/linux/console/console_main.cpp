// A console program's entry on Linux: the arguments are bytes already, and
// UTF-8 by the locale the program is used in.
#include "platform/console_main.h"

int main(int argc, char** argv) {
    return ConsoleMain(argc, argv);
}
