// Critical sections as recursive mutexes, like the ones the application expects.
#include <mutex>

#include "platform/sync.h"

namespace {
std::recursive_mutex& MutexOf(LPCRITICAL_SECTION cs) {
    return *static_cast<std::recursive_mutex*>(cs->impl);
}
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->impl = new std::recursive_mutex;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    MutexOf(lpCriticalSection).lock();
}

// Only the thread that entered may call this, once per enter: after two enters, the second leave
// frees the mutex.
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    MutexOf(lpCriticalSection).unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    delete static_cast<std::recursive_mutex*>(lpCriticalSection->impl);
    // Null turns a repeated delete into a no-op, but the section needs initializing again before
    // it is entered.
    lpCriticalSection->impl = nullptr;
}
