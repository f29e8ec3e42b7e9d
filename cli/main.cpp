// lumiforge-cli: see cli/cli.h.
#include "cli/cli.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    // Before any port is opened, so that none can be standard output.
    if (!platform::console::OpenMissingStandardDescriptors()) {
        return cli::kNoPort;
    }
    return cli::Main(argc, argv);
}
