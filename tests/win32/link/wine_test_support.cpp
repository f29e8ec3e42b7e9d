/*
 * Reaches the harness's simulators through environment variables and puts pipes in place of
 * standard handles. Under Wine, a static initialiser also patches the program's import table so
 * that debug strings go nowhere. StdoutCapture builds on Pipe and StdHandleSwap: a reader thread
 * drains the pipe into text_ under mutex_, while Take sends a numbered mark down the same pipe and
 * waits on gTextCame until it arrives.
 */
#include "wine_test_support.h"

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace win32_test {
namespace {

// An empty variable counts as unset, so callers need to test only for nullopt.
std::optional<std::string> Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// Signalled after each append to a capture's text. Take looks for its own mark again at every
// wake-up, so being woken for other text does no harm.
std::condition_variable gTextCame;

// GoogleTest hands every failure and skip message to OutputDebugStringA as
// well, for a debugger. Under the i386 emulator Wine crashes in it, and the
// program dies at its first failure with no word of which. Under Wine this
// program's calls to it are sent to a function that does nothing, by
// rewriting their entry in the program's own import table.
void WINAPI IgnoreDebugString(LPCSTR) {}
void WINAPI IgnoreDebugStringWide(LPCWSTR) {}

// The page is made writable just for the store and then given back its former protection. If it
// cannot be made writable, the entry stays as it was.
void RedirectImport(IMAGE_THUNK_DATA* entry, ULONG_PTR to) {
    DWORD before = 0;
    if (VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &before)) {
        entry->u1.Function = to;
        VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, before, &before);
    }
}

// Walks the import table of the executable itself, so calls made from inside other modules keep
// their own entries.
bool QuietDebugStrings() {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& table =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + table.VirtualAddress);
    // The list ends at a descriptor whose Name is 0. VirtualAddress is tested first because, when
    // it is 0, module points at the image's start and not at a descriptor.
    for (; table.VirtualAddress != 0 && module->Name != 0; ++module) {
        // The loader overwrites the FirstThunk array with addresses, so names come from the
        // parallel OriginalFirstThunk array, and both are stepped together.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base +
            (module->OriginalFirstThunk != 0 ? module->OriginalFirstThunk : module->FirstThunk));
        auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entry) {
            // An import by ordinal holds a number and no offset to a name, so it must not be
            // followed as one.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* import =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const std::string_view name(reinterpret_cast<const char*>(import->Name));
            if (name == "OutputDebugStringA") {
                RedirectImport(entry, reinterpret_cast<ULONG_PTR>(&IgnoreDebugString));
            } else if (name == "OutputDebugStringW") {
                RedirectImport(entry, reinterpret_cast<ULONG_PTR>(&IgnoreDebugStringWide));
            }
        }
    }
    return true;
}

// Kept for the side effect of its initialiser. On Windows the && stops before the import table is
// touched.
[[maybe_unused]] const bool gDebugStringsQuiet = UnderWine() && QuietDebugStrings();

}  // namespace

std::optional<unsigned> SimCom(const char* name) {
    const auto value = Environment(std::string("LUMIFORGE_TEST_COM_") + name);
    if (!value) {
        return std::nullopt;
    }
    // Text that does not start with a number gives 0, not nullopt.
    return static_cast<unsigned>(std::strtoul(value->c_str(), nullptr, 10));
}

std::string SimLog(const char* name) {
    const auto path = Environment(std::string("LUMIFORGE_TEST_SIM_LOG_") + name);
    if (!path) {
        return {};
    }
    // Opened anew on each call, so a polling caller sees what was added since. A file that cannot
    // be opened reads as empty text.
    std::ifstream file(*path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WaitForSimLog(const char* name, const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The trace is searched before the clock is checked, so text already there is found even with
    // a deadline of zero.
    while (SimLog(name).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Pipe::Pipe(DWORD size) {
    CreatePipe(&read_, &write_, nullptr, size);
}

Pipe::~Pipe() {
    CloseRead();
    CloseWrite();
}

void Pipe::CloseRead() {
    // Clearing the handle lets the destructor run after an explicit close without closing it
    // twice.
    if (read_ != nullptr) {
        CloseHandle(read_);
        read_ = nullptr;
    }
}

void Pipe::CloseWrite() {
    if (write_ != nullptr) {
        CloseHandle(write_);
        write_ = nullptr;
    }
}

std::string Pipe::ReadSome(std::size_t size, std::chrono::milliseconds deadline) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (text.size() < size && std::chrono::steady_clock::now() < end) {
        DWORD waiting = 0;
        // ReadFile on an empty pipe would block past the deadline, so the loop peeks first and
        // sleeps while nothing waits.
        if (!PeekNamedPipe(read_, nullptr, 0, nullptr, &waiting, nullptr)) {
            break;  // the writer is gone and everything was read
        }
        if (waiting == 0) {
            Sleep(5);
            continue;
        }
        char buffer[65536];
        DWORD got = 0;
        // Asks for no more than is wanted, fits and already waits. With size 100000 and 70000
        // bytes waiting, the first read takes up to 65536 and the next the remaining 4464.
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, size - text.size()));
        if (!ReadFile(read_, buffer, std::min(want, waiting), &got, nullptr)) {
            break;
        }
        text.append(buffer, got);
    }
    return text;
}

// before_ is taken in the initialiser list, ahead of the SetStdHandle that would hide it. Nested
// swaps of one handle must end in reverse order.
StdHandleSwap::StdHandleSwap(DWORD which, HANDLE handle)
    : which_(which), before_(GetStdHandle(which)) {
    SetStdHandle(which, handle);
}

StdHandleSwap::~StdHandleSwap() {
    SetStdHandle(which_, before_);
}

namespace {
constexpr char kMarkStart = '\x02';
constexpr char kMarkEnd = '\x03';
}  // namespace

// Members start in declaration order, so the thread comes last, when the pipe, the mutex and the
// text it uses exist.
StdoutCapture::StdoutCapture()
    : pipe_(1 << 16), swap_(STD_OUTPUT_HANDLE, pipe_.Write()), reader_([this] { ReadAll(); }) {}

StdoutCapture::~StdoutCapture() {
    // The order matters: the reader's ReadFile fails only once the write end is closed, so joining
    // earlier would hang. The former handle comes back afterwards, when swap_ is destroyed.
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    pipe_.CloseWrite();
    reader_.join();
}

void StdoutCapture::ReadAll() {
    for (;;) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe_.Read(), buffer, sizeof buffer, &got, nullptr) || got == 0) {
            return;
        }
        // Locked only for the append: holding the mutex through the blocking read would keep Take
        // out.
        const std::lock_guard lock(mutex_);
        text_.append(buffer, got);
        gTextCame.notify_all();
    }
}

std::string StdoutCapture::Take() {
    static unsigned next = 0;
    // The end character keeps mark 1 from matching the beginning of mark 12.
    const std::string mark = kMarkStart + std::to_string(++next) + kMarkEnd;
    DWORD wrote = 0;
    // Written before the lock is taken: with a full pipe this waits for the reader, which itself
    // needs the mutex to go on.
    WriteFile(pipe_.Write(), mark.data(), static_cast<DWORD>(mark.size()), &wrote, nullptr);
    std::unique_lock lock(mutex_);
    std::size_t at = std::string::npos;
    gTextCame.wait_for(lock, std::chrono::seconds(20),
                       [&] { return (at = text_.find(mark)) != std::string::npos; });
    if (at == std::string::npos) {
        return "(the capture's mark never came back)";
    }
    std::string taken = text_.substr(0, at);
    // The mark goes too, and what follows it stays for the next call: "ab", mark, "c" returns "ab"
    // and leaves "c".
    text_.erase(0, at + mark.size());
    return taken;
}

}  // namespace win32_test
