// The serial port to the projector: opening and configuring a COM port, moving
// and tracing bytes, and the projector's commands, each one exchange.
#pragma once

#include <cstdint>

#include "platform/comm.h"
#include "platform/sync.h"

// A command's payload or a received reply.
struct UartPacket {
    static constexpr int kCapacity = 1024;

    BYTE data[kCapacity];
    std::int32_t count;  // valid bytes in data; in a payload, 0 or less means none
};

class CUartPort {
  public:
    CUartPort();
    ~CUartPort();
    CUartPort(const CUartPort&) = delete;
    CUartPort& operator=(const CUartPort&) = delete;

    // ---- transport ----

    // Opens COM<nPort> and applies 9600 8N1 with RTS raised. On false the device
    // may still be held; the next Open or Close releases it.
    bool Open(std::uint32_t nPort);
    void Close();
    // True when the platform reported the write done; every written block is traced.
    bool Write(const BYTE* pData, std::uint32_t nCount);
    // Reads and traces whatever waits in the receive queue.
    void DiscardInput();
    // Waits for a reply to command nCode and reads it into pBuffer (1024 bytes).
    // Returns the number of bytes read: 0, or from the command's minimum to 1024.
    std::int32_t WaitReply(BYTE nCode, BYTE* pBuffer);

    // ---- projector commands (each returns whether the reply passed the test) ----

    // One exchange: frame out, reply in, reply tested. pPayload is used with the
    // LED-current code only; pReply, when given, receives the accepted reply.
    bool Transact(BYTE nCode, const UartPacket* pPayload, UartPacket* pReply);
    static bool CheckReply(BYTE nCode, const BYTE* pData, std::int32_t nLength);

    bool GetLedState(bool& bLedOn);
    bool SetLedCurrent(std::uint16_t nFirst, std::uint16_t nSecond, std::uint16_t nThird);
    bool GetTemperature(std::int16_t* pTemperature);
    // Working hours are unsigned: a projector counts up to 65535 hours.
    bool GetWorkTime(std::uint16_t* pHours);
    // pText, when given, has room for 256 bytes; it gets the version text, or
    // "TIMEOUT!" when the exchange fails.
    bool GetVersion(char* pText);

  private:
    bool OpenHandle(std::uint32_t nPort);
    bool Read(BYTE* pData, std::uint32_t nCount);

    HANDLE m_hComm;
    CRITICAL_SECTION m_lock;
};
