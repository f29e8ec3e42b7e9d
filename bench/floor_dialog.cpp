// The benchmarks' floor: the least a Qt 6 program showing the same window can
// cost. Qt only: the same 24 widgets, kinds, captions and places as the main
// dialog, its guide text and a logo-sized picture, and nothing else.
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

namespace {

// A constant table drives the whole window: main walks it, MakeWidget turns each entry into a Qt
// widget, and ToPixels scales its place by the dialog's font. The font must therefore be set
// before the metrics are taken, and the dialog gets its size from the same scaling. Nothing is
// connected to the buttons or the slider, so the program only shows the window and runs the event
// loop until it closes.
enum class Kind { kFrame, kButton, kSlider, kBox, kLog, kPicture };

struct Widget {
    Kind kind;
    const char* caption;
    QRect dialogUnits;
};

// The main dialog's controls in its order, in dialog units.
constexpr int kWidth = 380;
constexpr int kHeight = 194;
const Widget kWidgets[] = {
    {Kind::kFrame, "Uart", {6, 1, 69, 40}},
    {Kind::kFrame, "LED", {6, 43, 208, 109}},
    {Kind::kFrame, "Others", {6, 154, 74, 34}},
    {Kind::kButton, "Open COM", {15, 16, 50, 14}},
    {Kind::kButton, "Led On", {18, 58, 50, 14}},
    {Kind::kButton, "Led Off", {18, 76, 50, 14}},
    {Kind::kButton, "Get Status", {18, 94, 50, 14}},
    {Kind::kButton, "Temperature", {152, 76, 50, 14}},
    {Kind::kButton, "Work Time", {85, 58, 50, 14}},
    {Kind::kButton, "Reset Time", {85, 76, 50, 14}},
    {Kind::kButton, "Get Version", {18, 166, 50, 14}},
    {Kind::kFrame, "", {12, 48, 63, 65}},
    {Kind::kFrame, "", {79, 48, 63, 65}},
    {Kind::kFrame, "", {146, 48, 63, 65}},
    {Kind::kButton, "Refresh HDMI", {152, 58, 50, 14}},
    {Kind::kFrame, "LED Current", {12, 114, 197, 32}},
    {Kind::kButton, "Set Current", {155, 125, 50, 14}},
    {Kind::kSlider, "", {13, 125, 117, 18}},
    {Kind::kBox, "127", {130, 125, 23, 14}},
    {Kind::kLog, "", {215, 5, 160, 183}},
    {Kind::kFrame, "Power", {79, 1, 135, 40}},
    {Kind::kButton, "Power Down", {152, 16, 50, 14}},
    {Kind::kButton, "Power On", {85, 16, 50, 14}},
    {Kind::kPicture, "", {93, 158, 108, 28}},
};
// Stops the build when an entry is added or dropped, which would make the floor stand for a
// different window.
static_assert(std::size(kWidgets) == 24);

const char* const kGuide =
    "==== GUIDE ====\n- Insert Serial Port Firstly!\n- Wait And Open UART\n- Power On Device\n"
    "- Get SW Version\n- Test Item\n- Power Down Device\n- Close UART or Exit Application.\n";

// Dialog units to pixels from the font's average character size.
QRect ToPixels(const QRect& units, const QFontMetrics& metrics) {
    // A horizontal unit is a quarter of the average character width, a vertical one an eighth of
    // the height. Multiplying before dividing keeps the fraction until the end: with a 6 by 15
    // pixel character, a 50 by 14 button becomes 75 by 26 pixels, while 50 / 4 * 6 would give only
    // 72.
    const int baseX = metrics.averageCharWidth();
    const int baseY = metrics.height();
    return {units.x() * baseX / 4, units.y() * baseY / 8, units.width() * baseX / 4,
            units.height() * baseY / 8};
}

QPixmap Logo() {
    QPixmap logo(215, 64);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setBrush(QColor(0, 75, 152));
    // The circle ends at x = 56, with 8 pixels free above and below it in the height of 64; the
    // text starts at 64, another 8 pixels on.
    painter.drawEllipse(8, 8, 48, 48);
    painter.setPen(QColor(0, 75, 152));
    painter.drawText(QRect(64, 0, 150, 64), Qt::AlignVCenter, "Lumiforge");
    return logo;
}

// The parent owns the returned widget and deletes it; the caller places it. Captions are used for
// frames, buttons and the box only.
QWidget* MakeWidget(const Widget& entry, QWidget* parent) {
    switch (entry.kind) {
        case Kind::kFrame:
            return new QGroupBox(entry.caption, parent);
        case Kind::kButton:
            return new QPushButton(entry.caption, parent);
        case Kind::kSlider: {
            auto* slider = new QSlider(Qt::Horizontal, parent);
            slider->setRange(0, 255);
            slider->setTickPosition(QSlider::TicksAbove);
            slider->setTickInterval(20);
            // Matches the "127" in the box's table entry; the two are not linked, so change them
            // together.
            slider->setValue(127);
            return slider;
        }
        case Kind::kBox: {
            auto* box = new QLineEdit(entry.caption, parent);
            box->setReadOnly(true);
            box->setAlignment(Qt::AlignCenter);
            return box;
        }
        case Kind::kLog: {
            auto* log = new QPlainTextEdit(parent);
            log->setReadOnly(true);
            log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            log->setPlainText(kGuide);
            return log;
        }
        case Kind::kPicture: {
            auto* picture = new QLabel(parent);
            picture->setPixmap(Logo());
            return picture;
        }
    }
    // Reached only by a kind without a case above. The caller uses the result unchecked, so a new
    // kind needs its own case.
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle("Tarvesk UV Lumiforge ");
    // The face the main dialog's font resolves to, so both windows have one size.
    dialog.setFont(QFont("Liberation Sans", 9));
    const QFontMetrics metrics(dialog.font());
    for (const Widget& entry : kWidgets) {
        QWidget* widget = MakeWidget(entry, &dialog);
        widget->setGeometry(ToPixels(entry.dialogUnits, metrics));
        if (entry.kind == Kind::kFrame) {
            // Later siblings are stacked on top, and some frames follow the buttons they surround
            // in the table. Lowered, they neither cover those buttons nor take their clicks.
            widget->lower();
        }
    }
    dialog.setFixedSize(ToPixels(QRect(0, 0, kWidth, kHeight), metrics).size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Needs the fixed size set above, since the dialog's own centre is subtracted; without a
        // primary screen the placement is left to the system.
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    }
    dialog.show();
    return application.exec();
}
