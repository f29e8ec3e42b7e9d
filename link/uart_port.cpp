// The serial transport: open and configure a COM port, write and read blocks
// with their byte trace, drop stale input, and wait for a reply by polling.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "byte_trace.h"
#include "link/projector_codes.h"
#include "link/uart_port.h"
#include "platform/text.h"

namespace {

// The projector's line: 9600 baud, no parity, 8 data bits, 1 stop bit.
constexpr int kBaudRate = 9600;
constexpr char kParity = 'N';
constexpr int kDataBits = 8;
constexpr int kStopBits = 1;

// Read: 1 s between bytes, 500 ms per byte + 5 s in all; write: 500 ms per byte + 2 s.
constexpr COMMTIMEOUTS kTimeouts = {1000, 500, 5000, 500, 2000};

// Ports up to this number are named "COM<n>", higher ones "\\.\COM<n>".
constexpr std::uint32_t kLastShortName = 9;
constexpr size_t kTextSize = 50;

constexpr DWORD kFirstPollDelayMs = 500;
constexpr DWORD kPollIntervalMs = 10;
constexpr int kMaxShortPolls = 100;
// A queue count that never turns into bytes must not hold the caller forever:
// failed reads inside one wait are bounded like the polls.
constexpr int kMaxFailedReads = 100;
constexpr DWORD kMinReply = 4;
constexpr DWORD kMinVersionReply = 18;
constexpr DWORD kMaxReply = UartPacket::kCapacity;

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kPurgeReceive = PURGE_RXABORT | PURGE_RXCLEAR;

// A clean 8-bit line whatever the previous user left: no handshake of either
// kind (with XON/XOFF on, a 0x11 or 0x13 in a reply would vanish or stop the
// line), no byte dropped or replaced, and DTR and RTS raised. The parser is
// documented to turn the handshakes off, but not every implementation does.
void MakeClean8BitLine(DCB& dcb) {
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

// Puts the line-settings text into the port's state. The text goes through
// the wide-character parser as the platform expects it.
bool ApplyLineSettings(HANDLE hComm, const char* szSettings) {
    const int nWide = MultiByteToWideChar(CP_ACP, 0, szSettings, -1, nullptr, 0);
    // Never empty, so a failed conversion leaves an empty text that fails to parse.
    std::vector<WCHAR> wide(static_cast<size_t>(std::max(nWide, 1)), WCHAR{});
    MultiByteToWideChar(CP_ACP, 0, szSettings, -1, wide.data(), nWide);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool bBuilt = GetCommState(hComm, &dcb) && BuildCommDCBW(wide.data(), &dcb);
    MakeClean8BitLine(dcb);
    return bBuilt && SetCommState(hComm, &dcb);
}

// Bytes waiting in the receive queue; 0 when the port cannot tell.
DWORD QueuedBytes(HANDLE hComm) {
    DWORD dwErrors = 0;
    COMSTAT stat{};
    return ClearCommError(hComm, &dwErrors, &stat) ? stat.cbInQue : 0;
}

}  // namespace

CUartPort::CUartPort() : m_hComm(INVALID_HANDLE_VALUE) {
    InitializeCriticalSection(&m_lock);
}

CUartPort::~CUartPort() {
    Close();
    DeleteCriticalSection(&m_lock);
}

bool CUartPort::OpenHandle(std::uint32_t nPort) {
    EnterCriticalSection(&m_lock);
    char szName[kTextSize];
    if (nPort <= kLastShortName) {
        std::snprintf(szName, sizeof szName, "COM%d", static_cast<int>(nPort));
    } else {
        std::snprintf(szName, sizeof szName, "\\\\.\\COM%d", static_cast<int>(nPort));
    }
    if (m_hComm != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hComm);
        m_hComm = INVALID_HANDLE_VALUE;
    }
    const std::basic_string<WCHAR> wideName(szName, szName + std::strlen(szName));
    m_hComm = CreateFileW(wideName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          0, nullptr);
    LeaveCriticalSection(&m_lock);
    return m_hComm != INVALID_HANDLE_VALUE;
}

bool CUartPort::Open(std::uint32_t nPort) {
    char szSettings[kTextSize];
    std::snprintf(szSettings, sizeof szSettings, "baud=%d parity=%c data=%d stop=%d", kBaudRate,
                  kParity, kDataBits, kStopBits);
    if (!OpenHandle(nPort)) {
        return false;
    }
    EnterCriticalSection(&m_lock);
    COMMTIMEOUTS timeouts = kTimeouts;
    const bool bApplied =
        SetCommTimeouts(m_hComm, &timeouts) && ApplyLineSettings(m_hComm, szSettings);
    PurgeComm(m_hComm, kPurgeAll);
    LeaveCriticalSection(&m_lock);
    return bApplied;
}

void CUartPort::Close() {
    if (m_hComm != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hComm);
        m_hComm = INVALID_HANDLE_VALUE;
    }
}

bool CUartPort::Write(const BYTE* pData, std::uint32_t nCount) {
    if (m_hComm == INVALID_HANDLE_VALUE) {
        return false;
    }
    EnterCriticalSection(&m_lock);
    DWORD nWritten = 0;
    if (!WriteFile(m_hComm, pData, nCount, &nWritten, nullptr)) {
        PurgeComm(m_hComm, kPurgeReceive);
        LeaveCriticalSection(&m_lock);
        return false;
    }
    LeaveCriticalSection(&m_lock);
    trace::Sent(nCount, pData, nWritten);
    return true;
}

bool CUartPort::Read(BYTE* pData, std::uint32_t nCount) {
    if (m_hComm == INVALID_HANDLE_VALUE) {
        return false;
    }
    EnterCriticalSection(&m_lock);
    DWORD nRead = 0;
    if (!ReadFile(m_hComm, pData, nCount, &nRead, nullptr)) {
        PurgeComm(m_hComm, kPurgeReceive);
        LeaveCriticalSection(&m_lock);
        return false;
    }
    LeaveCriticalSection(&m_lock);
    // Traced with the count asked for, so a short read shows too.
    trace::Received(nCount, pData);
    return nRead == nCount;
}

void CUartPort::DiscardInput() {
    const DWORD nQueued = QueuedBytes(m_hComm);
    if (nQueued == 0) {
        return;
    }
    // Zeroed, so bytes that a failed read leaves undelivered trace as 00.
    std::vector<BYTE> dropped(nQueued, 0);
    {
        const trace::DroppingStale stale;
        Read(dropped.data(), nQueued);
    }
    trace::Note("INFO: Drop %d bytes:\n", static_cast<int>(nQueued));
    trace::ByteListLine(dropped.data(), nQueued);
}

std::int32_t CUartPort::WaitReply(BYTE nCode, BYTE* pBuffer) {
    const DWORD nMinimum = nCode == projector::kVersion ? kMinVersionReply : kMinReply;
    Sleep(kFirstPollDelayMs);

    int nShortPolls = 0;
    int nFailedReads = 0;
    bool bRead = false;
    DWORD nQueued = 0;
    for (;;) {
        nQueued = QueuedBytes(m_hComm);
        if (nQueued < nMinimum) {
            Sleep(kPollIntervalMs);
            if (++nShortPolls < kMaxShortPolls) {
                continue;
            }
            break;
        }
        if (nQueued > kMaxReply) {
            nQueued = kMaxReply;
            trace::Note("WARN: BytesInQue out of range: %d\n", static_cast<int>(nQueued));
        }
        std::memset(pBuffer, 0, nQueued);
        if (Read(pBuffer, nQueued)) {
            bRead = true;
            break;
        }
        if (++nFailedReads >= kMaxFailedReads) {
            break;
        }
    }
    if (nShortPolls >= 2) {
        trace::Note("INFO: retry %d times, BytesInQue: %d\n", nShortPolls,
                    static_cast<int>(nQueued));
    }
    return bRead ? static_cast<std::int32_t>(nQueued) : 0;
}
