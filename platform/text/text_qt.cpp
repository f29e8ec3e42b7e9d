// Narrow-to-UTF-16 conversion through Qt's codecs. CP_ACP means the narrow
// encoding of the user's locale, as the system's "ANSI" code page does; a
// thread has no encoding of its own here, so CP_THREAD_ACP means the same.
#include <QByteArrayView>
#include <QString>
#include <cstring>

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
