// Standard output or error sent to a file for a while, both as the C
// runtime's descriptor and as the process's standard handle, whichever of the
// two a writer uses.
#pragma once

#include <windows.h>

#include <string>

namespace win32_test {

class StreamCapture {
  public:
    // STD_OUTPUT_HANDLE with descriptor 1, or STD_ERROR_HANDLE with 2.
    StreamCapture(DWORD stdHandle, int fd);
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Ends the capture and gives what was written meanwhile.
    std::string Text();

  private:
    void Release();

    DWORD stdHandle_;
    int fd_;
    std::wstring path_;
    int saved_ = -1;
    HANDLE savedHandle_ = nullptr;
};

}  // namespace win32_test
