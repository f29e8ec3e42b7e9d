// GoogleTest hands every failure and skip to the debugger's output as well
// (OutputDebugStringA). Under Wine on an emulated processor the exception that
// carries it ends the whole test program, so here that output goes nowhere:
// the program's import of the function is answered by this one.
#include <windows.h>

extern "C" {
static void WINAPI NoDebuggerOutput(LPCSTR) {}
void(WINAPI* QuietOutputDebugStringA)(LPCSTR) __asm__("__imp__OutputDebugStringA@4") =
    &NoDebuggerOutput;
}
