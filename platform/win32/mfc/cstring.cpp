// The window texts' formatting, by the system's wide printf, and the string
// table's texts in the thread's user-interface language.
#include "platform/cstring.h"

#include <cstdarg>
#include <cwchar>
#include <string_view>

#include "platform/app.h"

namespace {

// Strings are kept in blocks of 16, each a length and that many units.
constexpr UINT kStringsPerBlock = 16;

HRSRC FindStringBlock(HINSTANCE hModule, UINT nID) {
    const LPCWSTR block = MAKEINTRESOURCEW(static_cast<WORD>(nID / kStringsPerBlock + 1));
    if (const HRSRC found = ::FindResourceExW(hModule, RT_STRING, block, ::GetThreadUILanguage())) {
        return found;
    }
    return ::FindResourceW(hModule, block, RT_STRING);
}

// The string's text in its block, or an empty view when the block ends first.
std::wstring_view StringInBlock(const WCHAR* pBlock, size_t nUnits, UINT nIndex) {
    size_t pos = 0;
    for (UINT n = 0; n < nIndex && pos < nUnits; ++n) {
        pos += 1 + pBlock[pos];
    }
    if (pos >= nUnits || pos + 1 + pBlock[pos] > nUnits) {
        return {};
    }
    return {pBlock + pos + 1, pBlock[pos]};
}

}  // namespace

void CString::Format(LPCWSTR format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list measure;
    va_copy(measure, args);
    const int nLength = format ? ::_vscwprintf(format, measure) : -1;
    va_end(measure);
    if (nLength < 0) {
        m_text.clear();
    } else {
        std::wstring text(static_cast<size_t>(nLength) + 1, L'\0');
        ::_vsnwprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(nLength));
        m_text = std::move(text);
    }
    va_end(args);
}

BOOL CString::LoadString(UINT nID) {
    m_text.clear();
    const HINSTANCE hModule = AfxGetInstanceHandle();
    const HRSRC hBlock = FindStringBlock(hModule, nID);
    const HGLOBAL hData = hBlock ? ::LoadResource(hModule, hBlock) : nullptr;
    const auto* pBlock = hData ? static_cast<const WCHAR*>(::LockResource(hData)) : nullptr;
    if (pBlock == nullptr) {
        return FALSE;
    }
    const size_t nUnits = ::SizeofResource(hModule, hBlock) / sizeof(WCHAR);
    m_text = StringInBlock(pBlock, nUnits, nID % kStringsPerBlock);
    return m_text.empty() ? FALSE : TRUE;
}
