// A UTF-16 text with the few operations the windows use: formatting, joining
// and loading from the string table.
#pragma once

#include <string>

#include "platform/types.h"

#include <windows.h>

// The member bears the name of the system's macro for LoadStringW.
#undef LoadString

class CString {
  public:
    CString() = default;
    CString(LPCWSTR text) : m_text(text ? text : L"") {}  // NOLINT: converts like a text
    CString(LPCWSTR text, int nLength) : m_text(text, static_cast<size_t>(nLength)) {}

    // Formats as the system's wide printf does: %d takes an int, %s a wide text.
    void Format(LPCWSTR format, ...);
    // The string's text in the thread's user-interface language (another
    // language when that one has none); false, and empty, when there is none.
    BOOL LoadString(UINT nID);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    operator LPCWSTR() const { return m_text.c_str(); }  // NOLINT: reads like a text
    CString& operator+=(const CString& other) {
        m_text += other.m_text;
        return *this;
    }
    friend CString operator+(CString left, const CString& right) { return left += right; }
    friend bool operator==(const CString& left, const CString& right) = default;

  private:
    std::wstring m_text;
};
