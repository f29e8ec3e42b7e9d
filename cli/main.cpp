// lumiforge-cli: see cli/cli.h.
#include "cli/cli.h"

int main(int argc, char** argv) {
    return cli::Main(argc, argv);
}
