// Fonts, icons and painting over QFont, QPixmap and QPainter. Fonts and icons
// are kept for the whole process, as the controls that use them hold only handles.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/gdi.h"
#include "window_record.h"

struct HFONT__ {
    QFont font;
};

struct HICON__ {
    QPixmap pixmap;
};

struct HDC__ {
    std::unique_ptr<QPainter> painter;  // null: draws nowhere
};

namespace platform::winqt {
namespace {

// Faces the program names, metric-compatible faces that are installed here,
// and the faces that stand in for characters those lack. The stand-ins are
// named because the system's own choice may be worse: for "℃" fontconfig
// offers a CJK face whose glyph for it is empty.
struct FaceMapping {
    std::u16string_view asked;
    const char* installed;
    const char* standIn;
    bool fixedPitch;
};
constexpr FaceMapping kFaces[] = {
    {u"MS Shell Dlg", "Liberation Sans", "DejaVu Sans", false},
    {u"MS Shell Dlg 2", "Liberation Sans", "DejaVu Sans", false},
    {u"Arial", "Liberation Sans", "DejaVu Sans", false},
    {u"Lucida Console", "Liberation Mono", "DejaVu Sans Mono", true},
};

QFont FaceFont(LPCWSTR face) {
    const std::u16string_view asked = face ? face : u"";
    for (const FaceMapping& mapping : kFaces) {
        if (mapping.asked == asked) {
            QFont font;
            // DejaVu Sans last: of the faces always here, only it has "℃".
            font.setFamilies({QString::fromLatin1(mapping.installed),
                              QString::fromLatin1(mapping.standIn), QStringLiteral("DejaVu Sans")});
            if (mapping.fixedPitch) {
                font.setStyleHint(QFont::TypeWriter);
                font.setFixedPitch(true);
            } else {
                font.setStyleHint(QFont::SansSerif);
            }
            return font;
        }
    }
    return QFont(QString::fromUtf16(asked.data(), static_cast<qsizetype>(asked.size())));
}

QFont::Weight WeightOf(int weight) {
    return weight <= 0 ? QFont::Normal : static_cast<QFont::Weight>(std::clamp(weight, 1, 1000));
}

// The weight asked for, moved to the nearest weight the font's own face has,
// as the platform's font mapper does: FW_THIN on a face with only a regular
// and a bold weight draws regular. Characters the face lacks are then drawn
// by the stand-in faces at that weight too, so a stand-in with a thin
// variant never draws them hairline-thin beside regular text.
QFont::Weight FaceWeight(const QFont& font, int weight) {
    const QFont::Weight asked = WeightOf(weight);
    for (const QString& family : font.families()) {
        int nearest = -1;
        for (const QString& style : QFontDatabase::styles(family)) {
            if (QFontDatabase::italic(family, style)) {
                continue;
            }
            const int offered = QFontDatabase::weight(family, style);
            if (offered > 0 &&
                (nearest < 0 || std::abs(offered - asked) < std::abs(nearest - asked))) {
                nearest = offered;
            }
        }
        if (nearest > 0) {
            return static_cast<QFont::Weight>(nearest);
        }
    }
    return asked;
}

std::deque<HFONT__>& Fonts() {
    static std::deque<HFONT__> fonts;
    return fonts;
}

// Never destroyed: font objects the program keeps to the end stay known (and
// reachable) until the process is gone.
std::unordered_set<const CFont*>& FontObjects() {
    static auto* objects = new std::unordered_set<const CFont*>;
    return *objects;
}

std::map<WORD, std::unique_ptr<HICON__>>& Icons() {
    static std::map<WORD, std::unique_ptr<HICON__>> icons;
    return icons;
}

}  // namespace

const QFont* FontOf(HFONT__* hFont) {
    for (const HFONT__& font : Fonts()) {
        if (&font == hFont) {
            return &font.font;
        }
    }
    return nullptr;
}

QFont DialogFont(LPCWSTR face, int pointSize, int weight, bool italic) {
    QFont font = FaceFont(face);
    font.setPointSize(pointSize > 0 ? pointSize : 8);
    font.setWeight(FaceWeight(font, weight));
    font.setItalic(italic);
    return font;
}

const QPixmap* IconPixmap(HICON__* hIcon) {
    for (const auto& [id, icon] : Icons()) {
        if (icon.get() == hIcon) {
            return &icon->pixmap;
        }
    }
    return nullptr;
}

QPixmap ImagePixmap(WORD id, platform::resources::ImageKind kind) {
    const auto* image = platform::resources::FindImage(id, kind);
    if (image == nullptr || image->bytes.empty()) {
        return {};
    }
    QPixmap pixmap;
    pixmap.loadFromData(image->bytes.data(), static_cast<uint>(image->bytes.size()));
    return pixmap;
}

}  // namespace platform::winqt

using platform::winqt::Fonts;

HFONT CreateFontW(int cHeight, int, int, int, int cWeight, DWORD bItalic, DWORD bUnderline,
                  DWORD bStrikeOut, DWORD, DWORD, DWORD, DWORD, DWORD, LPCWSTR pszFaceName) {
    QFont font = platform::winqt::FaceFont(pszFaceName);
    font.setWeight(platform::winqt::FaceWeight(font, cWeight));
    font.setItalic(bItalic != 0);
    font.setUnderline(bUnderline != 0);
    font.setStrikeOut(bStrikeOut != 0);
    const int height = std::abs(cHeight);
    if (height > 0) {
        font.setPixelSize(height);
        if (cHeight > 0) {
            // A positive height is the whole character cell, a pixel size the em:
            // scale the em so the cell comes out at the height asked for.
            const int cell = QFontMetrics(font).height();
            if (cell > 0 && cell != height) {
                font.setPixelSize(
                    std::max(1, static_cast<int>(std::lround(double(height) * height / cell))));
            }
        }
    }
    return &Fonts().emplace_back(HFONT__{font});
}

CFont::CFont() {
    platform::winqt::FontObjects().insert(this);
}

CFont::~CFont() {
    platform::winqt::FontObjects().erase(this);
}

BOOL CFont::Attach(HFONT hFont) {
    if (hFont == nullptr) {
        return FALSE;
    }
    m_hObject = hFont;
    return TRUE;
}

HICON LoadIconW(HINSTANCE, LPCWSTR lpIconName) {
    const auto id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(lpIconName));
    auto& icons = platform::winqt::Icons();
    if (const auto found = icons.find(id); found != icons.end()) {
        return found->second.get();
    }
    const QPixmap image = platform::winqt::ImagePixmap(id, platform::resources::ImageKind::kIcon);
    if (image.isNull()) {
        return nullptr;
    }
    const int size = GetSystemMetrics(SM_CXICON);
    auto icon = std::make_unique<HICON__>(
        HICON__{image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)});
    return icons.emplace(id, std::move(icon)).first->second.get();
}

BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
    const QPixmap* pixmap = platform::winqt::IconPixmap(hIcon);
    if (hDC == nullptr || pixmap == nullptr || !hDC->painter) {
        return FALSE;
    }
    hDC->painter->drawPixmap(X, Y, *pixmap);
    return TRUE;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    const HWND record = platform::winqt::Lookup(hWnd);
    if (record == nullptr || lpPaint == nullptr) {
        return nullptr;
    }
    auto* dc = new HDC__;
    if (record->inPaint && record->widget) {
        dc->painter = std::make_unique<QPainter>(record->widget);
    }
    GetClientRect(hWnd, &lpPaint->rcPaint);
    lpPaint->hdc = dc;
    lpPaint->fErase = FALSE;
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
    if (lpPaint == nullptr) {
        return FALSE;
    }
    delete lpPaint->hdc;
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->GetSafeHwnd() : nullptr), m_ps{} {
    BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    EndPaint(m_hWnd, &m_ps);
}
