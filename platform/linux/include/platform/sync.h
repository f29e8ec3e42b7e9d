// Mutual-exclusion locks and pauses of the calling thread.
#pragma once

#include "platform/types.h"

// A recursive lock, as the application expects; its storage is made by
// InitializeCriticalSection and released by DeleteCriticalSection.
struct CRITICAL_SECTION {
    void* impl;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Pauses the calling thread. Programs link one of two backends: the real clock,
// or a virtual clock for deterministic tests (see platform/virtual_clock.h).
void Sleep(DWORD dwMilliseconds);
