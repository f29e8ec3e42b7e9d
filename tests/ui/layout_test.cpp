// The main dialog's layout: every control's rectangle follows from its entry in
// dialog template 102 and the dialog font's base units, as the platform lays
// dialogs out, and the window has the template's size; in the rendered window
// the group boxes' frames and captions stand where the platform draws them, and
// the log's stand-in glyphs have the weight of the text around them.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

#include "main_dialog_fixture.h"
#include "platform/app.h"
#include "platform/commctrl.h"
#include "platform/resources.h"
#include "res/resource.h"
#include "support/dialog_driver.h"
#include "support/scoped_config_home.h"
#include "ui/lumiforge_dlg.h"

namespace {

using platform::resources::DialogItem;

// The platform's base units: the average width of the 52 letters, rounded,
// and the font's height.
struct Units {
    double x;
    double y;
};

Units UnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return Units{std::round(letters / 52.0), double(metrics.height())};
}

QRect Expected(const Units& units, const DialogItem& item) {
    const auto h = [&](int v) { return int(std::lround(v * units.x / 4)); };
    const auto v = [&](int y) { return int(std::lround(y * units.y / 8)); };
    return QRect(h(item.x), v(item.y), h(item.cx), v(item.cy));
}

using Box = std::tuple<std::string, int, int, int, int>;

Box BoxOf(const QString& title, const QRect& rect) {
    return {title.toStdString(), rect.x(), rect.y(), rect.width(), rect.height()};
}

class LayoutTest : public ::testing::Test, protected ui_test::MainDialogFixture {};

TEST_F(LayoutTest, ControlsStandWhereTheTemplatePutsThem) {
    const auto* dialog = platform::resources::FindDialog(IDD_LUMIFORGE_DIALOG);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->items.size(), 24u);

    test_support::RunModal(dlg, [&] {
        QWidget* window = test_support::WidgetOf(&dlg);
        const Units units = UnitsOf(window->font());
        ASSERT_GT(units.x, 0);
        EXPECT_EQ(
            window->size(),
            Expected(units, DialogItem{0, {}, u"", 0, 0, 0, dialog->cx, dialog->cy, 0}).size());

        std::vector<Box> expectedBoxes;
        for (const DialogItem& item : dialog->items) {
            if (item.id == IDC_STATIC) {
                expectedBoxes.push_back(
                    BoxOf(QString::fromUtf16(item.text), Expected(units, item)));
                continue;
            }
            QWidget* control = test_support::ControlOf(dlg, item.id);
            ASSERT_NE(control, nullptr) << item.id;
            if (item.id == IDC_LOGO) {
                // A picture takes its bitmap's size at the template's place.
                const auto* label = static_cast<QLabel*>(control);
                EXPECT_EQ(control->pos(), Expected(units, item).topLeft());
                EXPECT_EQ(control->size(), label->pixmap().isNull() ? Expected(units, item).size()
                                                                    : label->pixmap().size());
                continue;
            }
            EXPECT_EQ(control->geometry(), Expected(units, item)) << "control " << item.id;
        }
        std::vector<Box> boxes;
        for (const QGroupBox* box : window->findChildren<QGroupBox*>()) {
            boxes.push_back(BoxOf(box->title(), box->geometry()));
        }
        std::sort(expectedBoxes.begin(), expectedBoxes.end());
        std::sort(boxes.begin(), boxes.end());
        EXPECT_EQ(boxes, expectedBoxes);

        // For looking at the window: LUMIFORGE_LAYOUT_PNG=file saves a picture.
        if (const char* picture = std::getenv("LUMIFORGE_LAYOUT_PNG")) {
            window->grab().save(QString::fromLocal8Bit(picture));
        }
    });
}

// The log view keeps a tab stop every 32 dialog units of its own font, so the
// widest result lines, two tabs and a bracket, stand on one line of the view.
TEST_F(LayoutTest, ResultLinesFitTheLogViewWithoutWrapping) {
    std::vector<int> linesPerBlock;
    test_support::RunModal(dlg, [&] {
        for (const char16_t* line :
             {u"[COM 3] Open:\t\t[DONE]\r\n", u"Reset Work Time:\t[FAIL]\r\n",
              u"LED Status:\t\t[ OFF]\r\n", u"Get Work Time:\t\t[FAIL]\r\n"}) {
            dlg.AppendLog(line);
        }
        auto* log = static_cast<QPlainTextEdit*>(test_support::ControlOf(dlg, IDC_LOG));
        const QTextDocument* document = log->document();
        // The guide's eight lines and blank line come first.
        for (int block = 9; block < 13; ++block) {
            linesPerBlock.push_back(document->findBlockByNumber(block).layout()->lineCount());
        }
    });
    EXPECT_EQ(linesPerBlock, (std::vector<int>{1, 1, 1, 1}));
}

// ---- group boxes in the rendered window ----

// Where a group box's lines and caption are in a picture of the window. A
// frame pixel is clearly darker than the dialog's background; caption ink is
// near black, which no frame line is.
class BoxPicture {
  public:
    BoxPicture(const QImage& image, const QColor& background, const QFont& font)
        : image_(image), background_(qGray(background.rgb())), metrics_(font) {}

    bool Line(int x, int y) const { return Gray(x, y) < background_ - 40; }
    bool Ink(int x, int y) const { return Gray(x, y) < 110; }

    // The first frame row from the top of the box's rectangle down, within one
    // text line, in a column near its right edge, clear of the caption.
    std::optional<int> TopLine(const QRect& box) const {
        for (int y = box.top(); y < box.top() + metrics_.height(); ++y) {
            if (Line(box.right() - 3, y)) {
                return y;
            }
        }
        return std::nullopt;
    }
    std::optional<int> BottomLine(const QRect& box) const {
        for (int y = box.bottom(); y > box.bottom() - metrics_.height(); --y) {
            if (Line(box.right() - 3, y)) {
                return y;
            }
        }
        return std::nullopt;
    }
    // The caption's columns: the box's first text line, from its left edge to
    // well past where the caption can end.
    QRect CaptionArea(const QRect& box, const QString& caption) const {
        const int width = 3 * metrics_.averageCharWidth() + metrics_.horizontalAdvance(caption);
        return QRect(box.left() + 2, box.top() - metrics_.height(), width, 3 * metrics_.height());
    }
    // The rows holding caption ink, as [first, last].
    std::optional<std::pair<int, int>> InkRows(const QRect& area) const {
        std::optional<std::pair<int, int>> rows;
        for (int y = std::max(0, area.top()); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (Ink(x, y)) {
                    rows = rows ? std::pair{rows->first, y} : std::pair{y, y};
                    break;
                }
            }
        }
        return rows;
    }

  private:
    int Gray(int x, int y) const {
        return image_.valid(x, y) ? qGray(image_.pixel(x, y)) : background_;
    }

    QImage image_;
    int background_;
    QFontMetrics metrics_;
};

struct DrawnBox {
    std::string caption;
    QRect rect;
    int top = -1;
    int bottom = -1;
    std::optional<std::pair<int, int>> captionRows;
};

// As the platform draws them: a caption stands at the top of its box's
// rectangle and the frame's top line runs through its middle, broken by it;
// a box nested in another has its whole frame inside the outer one and clear
// of the outer caption, so no two frames cross.
TEST_F(LayoutTest, GroupBoxCaptionsSitOnTheirFrameAndNestedFramesStayInside) {
    const auto* dialog = platform::resources::FindDialog(IDD_LUMIFORGE_DIALOG);
    ASSERT_NE(dialog, nullptr);
    std::vector<DrawnBox> boxes;
    test_support::RunModal(dlg, [&] {
        QWidget* window = test_support::WidgetOf(&dlg);
        // One image pixel per window pixel, whatever the screen's scale.
        QImage image(window->size(), QImage::Format_RGB32);
        window->render(&image);
        const BoxPicture picture(image, window->palette().color(QPalette::Window), window->font());
        const Units units = UnitsOf(window->font());
        const QFontMetrics metrics(window->font());
        for (const DialogItem& item : dialog->items) {
            if (item.controlClass != platform::resources::ControlClass::kButton ||
                (item.style & BS_TYPEMASK) != BS_GROUPBOX) {
                continue;
            }
            DrawnBox box;
            box.caption = QString::fromUtf16(item.text).toStdString();
            box.rect = Expected(units, item);
            const auto top = picture.TopLine(box.rect);
            const auto bottom = picture.BottomLine(box.rect);
            ASSERT_TRUE(top && bottom) << "no frame for the box at " << item.x << "," << item.y;
            box.top = *top;
            box.bottom = *bottom;
            if (!box.caption.empty()) {
                const QString caption = QString::fromUtf16(item.text);
                box.captionRows = picture.InkRows(picture.CaptionArea(box.rect, caption));
                ASSERT_TRUE(box.captionRows) << box.caption << ": no caption drawn";
                // The caption breaks the line: on the line's row the caption's
                // columns show the background between its letters. Only a
                // letter's smoothed edge may match the line's colour, in a
                // pixel or two; a line left under the caption shows between
                // the letters, in five columns or more of each caption here.
                constexpr int kMatchesByChance = 2;
                int lineInCaption = 0;
                const QRgb line = image.pixel(box.rect.right() - 3, box.top);
                const int from = box.rect.left() + metrics.averageCharWidth();
                const int width = metrics.horizontalAdvance(caption);
                for (int x = from; x < from + width; ++x) {
                    lineInCaption += image.pixel(x, box.top) == line ? 1 : 0;
                }
                EXPECT_LE(lineInCaption, kMatchesByChance)
                    << box.caption << ": the line runs through the caption, in " << lineInCaption
                    << " of its " << width << " columns";
            }
            boxes.push_back(box);
        }
    });
    ASSERT_EQ(boxes.size(), 8u);
    for (const DrawnBox& box : boxes) {
        if (box.captionRows) {
            const auto [first, last] = *box.captionRows;
            EXPECT_GE(first, box.rect.top()) << box.caption << ": caption above its rectangle";
            EXPECT_LT(first, box.top) << box.caption << ": caption below its line";
            EXPECT_GT(last, box.top) << box.caption << ": caption above its line";
        }
        for (const DrawnBox& inner : boxes) {
            if (&inner == &box || !box.rect.contains(inner.rect)) {
                continue;
            }
            EXPECT_LT(box.top, inner.top)
                << "the frames at " << box.rect.y() << " and " << inner.rect.y() << " cross";
            EXPECT_GT(box.bottom, inner.bottom)
                << "the frames at " << box.rect.y() << " and " << inner.rect.y() << " cross";
            if (box.captionRows && inner.rect.left() < box.rect.left() + 40) {
                EXPECT_GT(inner.top, box.captionRows->second)
                    << "the frame at " << inner.rect.y() << " runs through \"" << box.caption
                    << "\"";
            }
        }
    }
}

// The temperature line's "℃" must show: the faces the log's font maps to lack
// it, and the system's own stand-in for it may draw nothing at all.
TEST_F(LayoutTest, TheLogFontDrawsTheCelsiusSign) {
    int inked = 0;
    test_support::RunModal(dlg, [&] {
        const QFont font = test_support::ControlOf(dlg, IDC_LOG)->font();
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("\u2103"));
        painter.end();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                inked += qGray(image.pixel(x, y)) < 224 ? 1 : 0;
            }
        }
    });
    EXPECT_GT(inked, 5);
}

// The log font asks for the thinnest weight, which its face does not have; its
// text is drawn regular then, and so must be a character that a stand-in face
// draws, even where that face has a thin variant.
TEST_F(LayoutTest, TheCelsiusSignHasTheWeightOfTheLogText) {
    const auto ink = [](const QFont& font) {
        QImage image(96, 96, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 96, 96), Qt::AlignCenter, QStringLiteral("\u2103"));
        painter.end();
        long total = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                total += 255 - qGray(image.pixel(x, y));
            }
        }
        return total;
    };
    long drawn = 0, regular = 0;
    int textWeight = 0;
    test_support::RunModal(dlg, [&] {
        QFont font = test_support::ControlOf(dlg, IDC_LOG)->font();
        textWeight = QFontInfo(font).weight();
        drawn = ink(font);
        font.setWeight(QFont::Normal);
        regular = ink(font);
    });
    EXPECT_EQ(textWeight, QFont::Normal);
    ASSERT_GT(regular, 0);
    EXPECT_GT(drawn * 10, regular * 9) << "the sign is drawn thinner than regular";
}

}  // namespace
