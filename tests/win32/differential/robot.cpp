// wine_robot.exe: the differential run's hands inside the Wine session. The
// driver on the Linux side cannot reach what only a Windows process can: where
// a control lies on the screen, a control's text, and the device notices that
// nothing under Wine sends. One process serves the whole run, as every start
// of a Wine process costs seconds; it reads one request a line from standard
// input and answers each with one line on standard output:
//
//   find CAPTION      waits up to 60 s for a visible dialog with that caption
//   gone              waits up to 60 s for that dialog to end
//   rect ID           the screen rectangle of control ID: "ok L T R B"
//   text ID           the control's text, as hexadecimal UTF-8: "ok HEX"
//   caret ID          where an edit control's selection starts, and the
//                     length of its text: "ok START LENGTH"
//   caret-end ID      puts it at the end of the text first
//   arrival N         WM_DEVICECHANGE, DBT_DEVICEARRIVAL for the port COMN
//   removal N         the same with DBT_DEVICEREMOVECOMPLETE
//   forget KEY        deletes HKEY_CURRENT_USER\\KEY and all below it
//   quit
//
// Every answer starts with "ok" or "fail"; the notices are sent, so the
// dialog has handled them when the answer comes.
#include <windows.h>
// after windows.h
#include <dbt.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kWaitMs = 60000;
constexpr DWORD kPollMs = 20;

HWND gDialog = nullptr;
std::wstring gCaption;

void Answer(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::wstring Wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

HWND FindDialog() {
    HWND found = FindWindowW(L"#32770", gCaption.c_str());
    return found != nullptr && IsWindowVisible(found) ? found : nullptr;
}

bool WaitFor(bool wantShown) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kWaitMs) {
        gDialog = FindDialog();
        if ((gDialog != nullptr) == wantShown) {
            return true;
        }
        Sleep(kPollMs);
    }
    return false;
}

void Rect(int id) {
    HWND control = gDialog ? GetDlgItem(gDialog, id) : nullptr;
    RECT rect{};
    if (control == nullptr || !GetWindowRect(control, &rect)) {
        Answer("fail no control " + std::to_string(id));
        return;
    }
    char line[96];
    std::snprintf(line, sizeof line, "ok %ld %ld %ld %ld", rect.left, rect.top, rect.right,
                  rect.bottom);
    Answer(line);
}

// Asked of the control's own window procedure: GetWindowTextW on another
// process's window reads only its caption, never an edit control's text.
LRESULT Ask(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(control, message, wParam, lParam, SMTO_NORMAL, kWaitMs, &result)) {
        return -1;
    }
    return static_cast<LRESULT>(result);
}

HWND Control(int id) {
    return gDialog ? GetDlgItem(gDialog, id) : nullptr;
}

void Text(int id) {
    HWND control = Control(id);
    const LRESULT length = control ? Ask(control, WM_GETTEXTLENGTH, 0, 0) : -1;
    if (length < 0) {
        Answer("fail no text from " + std::to_string(id));
        return;
    }
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got =
        Ask(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(got < 0 ? 0 : got));
    std::string hex = "ok ";
    for (const unsigned char byte : Utf8(text)) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    Answer(hex);
}

// An edit control's caret (the start of its selection), and putting it at the
// end: the driver's mark that input sent after it has been handled.
void Caret(int id, bool toEnd) {
    HWND control = Control(id);
    if (control == nullptr) {
        Answer("fail no control " + std::to_string(id));
        return;
    }
    const LRESULT length = Ask(control, WM_GETTEXTLENGTH, 0, 0);
    if (toEnd) {
        Ask(control, EM_SETSEL, static_cast<WPARAM>(length), length);
    }
    const LRESULT selection = Ask(control, EM_GETSEL, 0, 0);
    Answer(selection < 0 || length < 0
               ? "fail no selection"
               : "ok " + std::to_string(LOWORD(selection)) + " " + std::to_string(length));
}

// The record a port device's notice carries, name included, as the system
// builds it: the header's size covers the name and its NUL.
void Notice(WPARAM event, int number) {
    if (gDialog == nullptr) {
        Answer("fail no dialog");
        return;
    }
    const std::wstring name = L"COM" + std::to_wstring(number);
    const size_t size = offsetof(DEV_BROADCAST_PORT_W, dbcp_name) + (name.size() + 1) * 2;
    auto* port = static_cast<DEV_BROADCAST_PORT_W*>(std::calloc(1, size));
    port->dbcp_size = static_cast<DWORD>(size);
    port->dbcp_devicetype = DBT_DEVTYP_PORT;
    std::memcpy(port->dbcp_name, name.c_str(), (name.size() + 1) * 2);
    DWORD_PTR result = 0;
    const LRESULT sent =
        SendMessageTimeoutW(gDialog, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(port),
                            SMTO_NORMAL, kWaitMs, &result);
    std::free(port);
    Answer(sent ? "ok " + std::to_string(result) : "fail not delivered");
}

bool Serve(const std::string& line) {
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "find") {
        gCaption = Wide(rest);
        Answer(WaitFor(true) ? "ok" : "fail no dialog");
    } else if (verb == "gone") {
        Answer(WaitFor(false) ? "ok" : "fail still shown");
    } else if (verb == "rect") {
        Rect(std::atoi(rest.c_str()));
    } else if (verb == "text") {
        Text(std::atoi(rest.c_str()));
    } else if (verb == "caret") {
        Caret(std::atoi(rest.c_str()), false);
    } else if (verb == "caret-end") {
        Caret(std::atoi(rest.c_str()), true);
    } else if (verb == "arrival") {
        Notice(DBT_DEVICEARRIVAL, std::atoi(rest.c_str()));
    } else if (verb == "removal") {
        Notice(DBT_DEVICEREMOVECOMPLETE, std::atoi(rest.c_str()));
    } else if (verb == "forget") {
        const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, Wide(rest).c_str());
        Answer(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? "ok" : "fail");
    } else if (verb == "quit") {
        Answer("ok");
        return false;
    } else {
        Answer("fail unknown request " + verb);
    }
    return true;
}

}  // namespace

int main() {
    char buffer[4096];
    // The session's desktop window, made now by Wine's desktop process: its
    // start is then no part of the program's own start.
    Answer(GetDesktopWindow() != nullptr ? "ok ready" : "fail no desktop");
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (!Serve(line)) {
            break;
        }
    }
    return 0;
}
