// The main dialog's layout: every control's rectangle follows from its entry in
// dialog template 102 and the dialog font's base units, as the platform lays
// dialogs out, and the window has the template's size.
#include <gtest/gtest.h>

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

}  // namespace
