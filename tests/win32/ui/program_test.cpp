// Lumiforge.exe itself as a process: a copy under another name keeps its own
// setting, and its trace reaches a redirected standard output line by line
// while the window runs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "main_dialog_fixture.h"
#include "wine_path.h"

namespace win32_test {
namespace {

// Starts the built program as a separate process, finds its window by process id and works it with
// the same message helpers the in-process tests use. What it did is judged from outside: by its
// controls, its exit code, the registry and the file its standard output was sent to. A Program
// object owns the process and the output file, and its destructor ends a process that is still
// running. Call Started() before Window(), and pass the window found to CloseAndWait().
std::wstring ProgramPath() {
    return WindowsPath(LUMIFORGE_EXE_PATH);
}

std::wstring TempFolder() {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    // The system's path ends in a backslash, so callers append a file name directly.
    return folder;
}

struct WindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK MatchProcessDialog(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    // The window's thread is unknown from out here, so all top-level windows are searched and the
    // process id picks the right one.
    if (pid == search->pid && ClassOf(window) == L"#32770" && ::IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The program started with its standard output into a file (or nowhere),
// ended when the test is done with it.
class Program {
  public:
    Program(const std::wstring& exe, const std::wstring& output) {
        // TRUE makes the file handle inheritable. Without it, and the matching TRUE passed to
        // CreateProcessW, the child could not write to the file.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        STARTUPINFOW start{};
        start.cb = sizeof start;
        if (!output.empty()) {
            // Read sharing lets FileText open the trace while the program is still writing.
            // CREATE_ALWAYS empties a file left by an earlier run.
            output_ = ::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, 0, nullptr);
            // Without this flag the system ignores the handle set on the next line.
            start.dwFlags = STARTF_USESTDHANDLES;
            start.hStdOutput = output_;
        }
        // Quoted because the path may hold spaces. It is a string of its own because
        // CreateProcessW needs a command line it may write to.
        std::wstring command = L"\"" + exe + L"\"";
        started_ = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    nullptr, &start, &process_) != FALSE;
    }
    ~Program() {
        if (started_) {
            // A wait of zero just asks whether the process has ended. It is still running when a
            // failed assertion left the test before CloseAndWait.
            if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
                ::TerminateProcess(process_.hProcess, 1);
            }
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
        }
        if (output_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(output_);
        }
    }
    // A copy would close the same handles a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return started_; }

    HWND Window() {
        // Matches by process id, so another copy of the program that happens to be running is not
        // picked up.
        WindowSearch search{process_.dwProcessId, nullptr};
        WaitUntil([&] {
            ::EnumWindows(&MatchProcessDialog, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        });
        return search.found;
    }

    // Closes the window as its close box does; the exit code, or -1 when the
    // process did not end by the deadline.
    long CloseAndWait(HWND window) {
        ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(kDeadline.count())) !=
            WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<long>(code);
    }

  private:
    HANDLE output_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

std::string FileText(const std::wstring& path) {
    // Binary mode keeps the bytes as written. A file that cannot be opened reads as empty, so
    // polling callers simply try again.
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

LRESULT SliderPos(HWND dialog) {
    LRESULT position = -1;
    Send(::GetDlgItem(dialog, IDC_CURRENT_SLIDER), TBM_GETPOS, 0, 0, &position);
    return position;
}

// The program ships as this one file, at most 2 MiB.
TEST(ProgramTest, IsAtMostTwoMebibytes) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(::GetFileAttributesExW(ProgramPath().c_str(), GetFileExInfoStandard, &data));
    // The size comes in two halves. The low one alone would wrap at 4 GiB, so the high one must be
    // 0 before the limit of 2,097,152 bytes means anything.
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_LE(data.nFileSizeLow, 2u * 1024 * 1024);
}

TEST(ProgramTest, ACopyUnderAnotherNameKeepsASettingOfItsOwn) {
    const std::wstring copy = TempFolder() + L"LumiforgeCopy.exe";
    ASSERT_TRUE(::CopyFileW(ProgramPath().c_str(), copy.c_str(), FALSE)) << Utf8(ProgramPath());
    DeleteSettings(L"LumiforgeCopy");
    // The two names get different values, so a slider at 42 proves that the copy read the key of
    // its own file name, and a 99 would show that it read the original's.
    SaveCurrent(L"LumiforgeCopy", 42);
    SaveCurrent(L"Lumiforge", 99);
    {
        // The block ends the process and closes its handles before the copy is deleted below;
        // Windows does not delete the file of a running program.
        Program program(copy, L"");
        ASSERT_TRUE(program.Started());
        const HWND window = program.Window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(SliderPos(window), 42);
        EXPECT_EQ(ItemText(window, IDC_CURRENT_BOX), L"42");
        EXPECT_EQ(program.CloseAndWait(window), 0);
    }
    EXPECT_EQ(SavedCurrent(L"LumiforgeCopy"), 42u) << "nothing is saved at the end";
    EXPECT_EQ(SavedCurrent(L"Lumiforge"), 99u);
    DeleteSettings(L"LumiforgeCopy");
    DeleteSettings(L"Lumiforge");
    ::DeleteFileW(copy.c_str());
}

TEST(ProgramTest, TheTraceReachesARedirectedStandardOutputWhileTheWindowRuns) {
    const auto com = SimulatorCom(kProjector);
    if (!com) {
        GTEST_SKIP() << "no simulator on a COM port";
    }
    const std::wstring trace = TempFolder() + L"lumiforge-trace.txt";
    Program program(ProgramPath(), trace);
    ASSERT_TRUE(program.Started());
    const HWND window = program.Window();
    ASSERT_NE(window, nullptr);

    ASSERT_TRUE(Click(window, IDC_OPEN_COM));
    // Pads a one-digit number as the program does: 3 gives "[COM 3]" and 12 gives "[COM12]".
    const std::string opened =
        "INFO: [COM" + std::string(*com < 10 ? " " : "") + std::to_string(*com) + "] Open SUCCESS!";
    // Polled while the window is still open, so a trace held in a buffer until exit would fail
    // here.
    EXPECT_TRUE(WaitUntil([&] { return FileText(trace).find(opened) != std::string::npos; }))
        << FileText(trace);
    ASSERT_TRUE(Click(window, IDC_GET_STATUS));
    EXPECT_TRUE(WaitUntil([&] {
        const std::string text = FileText(trace);
        // The request is checked in full, three bytes after a count of 3. Of the reply just the
        // count and the first byte are, so its content may vary.
        return text.find("SEND[  3]: 2A-53-0D") != std::string::npos &&
               text.find("RECV[  4]: 2A-") != std::string::npos;
    })) << FileText(trace);

    EXPECT_EQ(program.CloseAndWait(window), 0);
    const std::string text = FileText(trace);
    // Read after the process has ended, so the file is complete and its last line must be
    // finished.
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace win32_test
