// Narrow-to-UTF-16 conversion through Qt's codecs. CP_ACP means the narrow
// encoding of the user's locale, as the system's "ANSI" code page does; a
// thread has no encoding of its own here, so CP_THREAD_ACP means the same.
#include <QByteArrayView>
#include <QString>
#include <cstring>
#include <string>

#include "platform/text.h"

namespace {
QString Decode(UINT codePage, QByteArrayView bytes) {
    if (codePage == CP_UTF8) {
        return QString::fromUtf8(bytes);
    }
    return QString::fromLocal8Bit(bytes);
}
}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (dwFlags != 0 || lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0 ||
        (CodePage != CP_ACP && CodePage != CP_THREAD_ACP && CodePage != CP_UTF8)) {
        return 0;
    }
    // A length of -1 takes the terminator along, as the callers expect.
    const qsizetype length =
        cbMultiByte < 0 ? static_cast<qsizetype>(std::strlen(lpMultiByteStr)) + 1 : cbMultiByte;
    const QString text = Decode(CodePage, QByteArrayView(lpMultiByteStr, length));
    const int needed = static_cast<int>(text.size());
    if (cchWideChar == 0) {
        return needed;
    }
    if (lpWideCharStr == nullptr || cchWideChar < needed) {
        return 0;
    }
    std::memcpy(lpWideCharStr, text.utf16(), static_cast<size_t>(needed) * sizeof(WCHAR));
    return needed;
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        BOOL* lpUsedDefaultChar) {
    if (dwFlags != 0 || lpWideCharStr == nullptr || cchWideChar == 0 || cbMultiByte < 0 ||
        lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr ||
        (CodePage != CP_ACP && CodePage != CP_THREAD_ACP && CodePage != CP_UTF8)) {
        return 0;
    }
    // A length of -1 takes the terminator along, as for the other direction.
    const QString text =
        cchWideChar < 0
            ? QString::fromUtf16(
                  lpWideCharStr,
                  static_cast<qsizetype>(std::char_traits<char16_t>::length(lpWideCharStr)) + 1)
            : QString::fromUtf16(lpWideCharStr, cchWideChar);
    const QByteArray bytes = CodePage == CP_UTF8 ? text.toUtf8() : text.toLocal8Bit();
    const int needed = static_cast<int>(bytes.size());
    if (cbMultiByte == 0) {
        return needed;
    }
    if (lpMultiByteStr == nullptr || cbMultiByte < needed) {
        return 0;
    }
    std::memcpy(lpMultiByteStr, bytes.constData(), static_cast<size_t>(needed));
    return needed;
}
