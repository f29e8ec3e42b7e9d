// Captures a standard stream into a file of its own.
#include "stream_capture.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace win32_test {

// Switches the stream's descriptor and the process's standard handle to a temporary file until
// Text() or the destructor puts both back. Text() ends the capture before it reads the file, and
// the destructor deletes it.
StreamCapture::StreamCapture(DWORD stdHandle, int fd) : stdHandle_(stdHandle), fd_(fd) {
    wchar_t folder[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    ::GetTempFileNameW(folder, L"cap", 0, file);
    path_ = file;
    std::fflush(nullptr);
    const int captured = ::_wopen(path_.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
    if (captured < 0) {
        return;
    }
    saved_ = ::_dup(fd_);
    ::_dup2(captured, fd_);
    ::_close(captured);
    savedHandle_ = ::GetStdHandle(stdHandle_);
    ::SetStdHandle(stdHandle_, reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)));
}

StreamCapture::~StreamCapture() {
    Release();
    ::DeleteFileW(path_.c_str());
}

void StreamCapture::Release() {
    if (saved_ < 0) {
        return;
    }
    // Flushed while fd_ still leads to the file, so text left in the buffers lands in the capture
    // and not in the restored stream.
    std::fflush(nullptr);
    ::SetStdHandle(stdHandle_, savedHandle_);
    ::_dup2(saved_, fd_);
    ::_close(saved_);
    // Text() may have ended the capture already; -1 makes the destructor's Release() do nothing.
    saved_ = -1;
}

std::string StreamCapture::Text() {
    Release();
    std::ifstream in(path_.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace win32_test
