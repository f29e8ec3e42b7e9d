// A program started for a test with its standard output and standard error on
// pipes, and the reading of both until the program has closed them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct Spawned {
    pid_t pid = -1;
    int out = -1;  // read ends of the program's standard output and error
    int err = -1;
};

// Starts path with args in this process's environment, standard input from
// /dev/null; throws std::runtime_error when it cannot.
Spawned SpawnWithPipes(const std::string& path, const std::vector<std::string>& args);

// Reads both descriptors until each reaches its end, handing every chunk to
// take: 0 for standard output, 1 for standard error. Closes both; a negative
// descriptor stands for a stream that was not piped and is passed over.
void ReadUntilBothEnd(int out, int err, const std::function<void(int, std::string_view)>& take);

// This process's environment with Qt's platform set to offscreen, so that a
// window program a test starts needs no display.
std::vector<std::string> OffscreenEnvironment();

}  // namespace test_support
