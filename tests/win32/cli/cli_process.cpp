/*
 * Starts the command-line program as a child with its standard output and error on pipes, and
 * gathers text and exit code on the calling thread. The constructor builds the command line and
 * the pipes; Wait then alternates between draining both pipes and a short wait on the process.
 * Handles pass from the constructor to Wait, which closes them and leaves the object spent, so a
 * second Wait returns the same result. The free functions at the end prepare collected text for
 * comparison.
 */
#include "cli_process.h"

#include <cctype>
#include <string_view>

#include "wine_path.h"

namespace win32_test {
namespace {

// Ample for a start under the emulator and a dozen exchanges.
constexpr DWORD kDeadlineMs = 120000;

// The length is passed explicitly, so no terminating NUL is counted. Empty text returns early
// because MultiByteToWideChar treats a length of zero as an error.
std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// Quoted as the C runtime's argument parser reads it back: backslashes are
// literal except before a quote.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Held-back backslashes are written once the next character is known: a\b keeps its one,
        // while a\"b gets three before the quote, two for the literal backslash and one to escape
        // the quote.
        quoted.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        quoted += c;
    }
    quoted.append(slashes * 2, L'\\');
    return quoted + L"\"";
}

struct PipeEnds {
    HANDLE read = nullptr;
    HANDLE write = nullptr;  // inheritable: the child's end
};

PipeEnds MakePipe() {
    PipeEnds ends;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    CreatePipe(&ends.read, &ends.write, &inherit, 0);
    // CreatePipe made both ends inheritable; the read end must stay on this side.
    SetHandleInformation(ends.read, HANDLE_FLAG_INHERIT, 0);
    return ends;
}

// Takes what waits in the pipe without blocking; false once the writer has
// gone and everything was read.
bool TakeWaiting(HANDLE from, std::string& into) {
    if (from == nullptr) {
        return false;
    }
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(from, nullptr, 0, nullptr, &waiting, nullptr)) {
            return false;
        }
        if (waiting == 0) {
            return true;
        }
        char buffer[4096];
        DWORD got = 0;
        // Asking for no more than is waiting keeps ReadFile from blocking.
        const DWORD want = waiting < sizeof buffer ? waiting : sizeof buffer;
        if (!ReadFile(from, buffer, want, &got, nullptr)) {
            return false;
        }
        into.append(buffer, got);
    }
}

constexpr DWORD kPollMs = 20;

}  // namespace

// For "elapsed_ms":12.5} the four characters 12.5 are replaced; 12 or 12.34 stays. Each search
// resumes after the key just handled, so the loop ends.
std::string ElapsedMasked(std::string json) {
    static constexpr std::string_view kKey = "\"elapsed_ms\":";
    const auto digit = [&json](std::size_t at) {
        return std::isdigit(static_cast<unsigned char>(json[at])) != 0;
    };
    for (std::size_t at = json.find(kKey); at != std::string::npos; at = json.find(kKey, at)) {
        at += kKey.size();
        std::size_t point = at;
        while (point < json.size() && digit(point)) {
            ++point;
        }
        // Digits, a point, one digit, and the object or the member ends.
        if (point > at && point + 2 < json.size() && json[point] == '.' && digit(point + 1) &&
            (json[point + 2] == '}' || json[point + 2] == ',')) {
            json.replace(at, point + 2 - at, "<ms>");
        }
    }
    return json;
}

std::wstring CliPath() {
    return WindowsPath(LUMIFORGE_CLI_PATH);
}

CliProcess::CliProcess(const std::vector<std::string>& args, CliOutput output) {
    PipeEnds out = MakePipe();
    PipeEnds err = MakePipe();
    if (output == CliOutput::kNoReader) {
        CloseHandle(out.read);
        // Null makes TakeWaiting and Wait pass over this end.
        out.read = nullptr;
    }
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle was opened without inheritance, and the child can use it as standard input only
    // if it inherits it.
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = out.write;
    start.hStdError = err.write;
    const std::wstring exe = CliPath();
    std::wstring command = Quoted(exe);
    for (const std::string& arg : args) {
        command += L" " + Quoted(Wide(arg));
    }
    // The new group's id is the child's process id, so Id() can address a console event.
    // CreateProcessW may write into the command line, hence the mutable buffer.
    started_ =
        CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &start, &process_) != FALSE;
    // Only the child holds the write ends now: its end closes the pipes.
    CloseHandle(out.write);
    CloseHandle(err.write);
    CloseHandle(input);
    outRead_ = out.read;
    errRead_ = err.read;
}

// A test that returns early still reaps its child here, which can take until the deadline.
CliProcess::~CliProcess() {
    Wait();
}

bool CliProcess::Ended() const {
    return !started_ || WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
}

CliEnded CliProcess::Wait() {
    if (started_) {
        const DWORD begun = GetTickCount();
        DWORD waited = WAIT_TIMEOUT;
        // Draining on every pass matters: a child facing a full pipe would block in its write and
        // never exit. The unsigned subtraction stays right when the tick count wraps.
        while (waited == WAIT_TIMEOUT && GetTickCount() - begun < kDeadlineMs) {
            TakeWaiting(outRead_, ended_.out);
            TakeWaiting(errRead_, ended_.err);
            waited = WaitForSingleObject(process_.hProcess, kPollMs);
        }
        if (waited == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process_.hProcess, &code);
            ended_.status = static_cast<long>(code);
        } else {
            // The status keeps its -1. Termination is asynchronous, so the process is waited for
            // before the last drain.
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, kDeadlineMs);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
        started_ = false;
    }
    // The process has ended: what it wrote is all in the pipes by now.
    TakeWaiting(outRead_, ended_.out);
    TakeWaiting(errRead_, ended_.err);
    for (HANDLE* end : {&outRead_, &errRead_}) {
        if (*end != nullptr) {
            CloseHandle(*end);
            *end = nullptr;
        }
    }
    return ended_;
}

CliEnded RunCli(const std::vector<std::string>& args, CliOutput output) {
    CliProcess process(args, output);
    return process.Wait();
}

// "a\n\nb" gives a, an empty line and b; a final newline adds no extra line, and a carriage return
// is kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace win32_test
