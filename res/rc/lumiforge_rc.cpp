// Writes the program's Windows resource script, and beside it the manifest and
// pictures it names, from the resource module this program links: the one the
// Linux program embeds. Usage: lumiforge-rc <script file>
#include <cstdio>

#include "platform/resources.h"
#include "res/rc_script.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumiforge-rc <script file>\n");
        return 2;
    }
    if (!res::rc::WriteScript(platform::resources::ExecutableModule(), argv[1])) {
        std::fprintf(stderr, "lumiforge-rc: cannot write the resource script to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
