// A console program's entry on Windows: the system gives the arguments in
// UTF-16 (wmain, with -municode), and the program takes them in UTF-8. A
// lone surrogate, which no file name or command has, becomes U+FFFD.
#include <string>
#include <vector>

#include "platform/console_main.h"
#include "system_text.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const std::wstring_view argument = argv[i];
        arguments.push_back(platform::system_text::Utf8(argument.data(), argument.size()));
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    return ConsoleMain(argc, pointers.data());
}
