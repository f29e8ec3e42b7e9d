// Captures what the process writes to standard output (file descriptor 1), so a
// test can compare the operator's trace byte for byte.
#pragma once

#include <cstdio>
#include <string>

namespace test_support {

class StdoutCapture {
  public:
    StdoutCapture();   // from here on, standard output goes to a temporary file
    ~StdoutCapture();  // standard output is restored
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written since the capture began or since the last Take().
    std::string Take();

  private:
    int savedFd_ = -1;
    std::FILE* file_ = nullptr;
    long consumed_ = 0;
};

}  // namespace test_support
