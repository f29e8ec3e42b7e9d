// Draws the program's pictures at build time: icon 133 (a projector lens
// sending out its beam) and bitmap 130 (the lens and the word "Lumiforge"),
// all in the dark blue of the brand. Writes them as image files and as a C++
// source that embeds their bytes. Usage: lumiforge-art <output folder>
// With --icons <folder> <size>..., writes the icon drawn at each size instead,
// as icon_<size>.png, for the desktop's icon theme.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTransform>
#include <cstdio>

namespace {

// The brand's dark blue and the shades next to it.
const QColor kBrandBlue(0, 75, 152);
const QColor kDeepBlue(0, 58, 122);
const QColor kLightBlue(26, 102, 178);
const QColor kPaleBlue(70, 140, 210);

constexpr int kIconSize = 88;
constexpr int kLogoWidth = 215;
constexpr int kLogoHeight = 64;

// The lens seen from the front: a dark rim, a deeper ring, a lit glass and a
// reflection on it.
void DrawLens(QPainter& painter, QPointF centre, qreal radius) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBrandBlue);
    painter.drawEllipse(centre, radius, radius);
    painter.setBrush(kDeepBlue);
    painter.drawEllipse(centre, radius * 0.74, radius * 0.74);
    QRadialGradient glass(centre, radius * 0.55, centre - QPointF(radius * 0.2, radius * 0.2));
    glass.setColorAt(0, kPaleBlue);
    glass.setColorAt(1, kLightBlue);
    painter.setBrush(glass);
    painter.drawEllipse(centre, radius * 0.55, radius * 0.55);
    QColor reflection(Qt::white);
    reflection.setAlpha(170);
    painter.setBrush(reflection);
    painter.drawEllipse(centre - QPointF(radius * 0.22, radius * 0.24), radius * 0.17,
                        radius * 0.11);
}

// Drawn on the grid of icon 133 and scaled, so every size is drawn afresh.
QImage DrawIcon(int size = kIconSize) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(qreal(size) / kIconSize, qreal(size) / kIconSize);

    // The beam widens to the right and fades out.
    QPainterPath beam;
    beam.moveTo(40, 34);
    beam.lineTo(87, 12);
    beam.lineTo(87, 76);
    beam.lineTo(40, 54);
    beam.closeSubpath();
    QLinearGradient fade(40, 0, 87, 0);
    QColor start = kLightBlue;
    start.setAlpha(230);
    QColor end = kPaleBlue;
    end.setAlpha(50);
    fade.setColorAt(0, start);
    fade.setColorAt(1, end);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fade);
    painter.drawPath(beam);

    DrawLens(painter, QPointF(34, 44), 30);
    return image;
}

// The word "Lumiforge" in strokes of one width, drawn on a grid where the
// baseline is y 46, the x-height 20 and the ascender 34; each letter starts
// at x and returns its advance.
class Lettering {
  public:
    QPainterPath path;
    QPainterPath dots;

    qreal L(qreal x) {
        path.moveTo(x, 12);
        path.lineTo(x, 46);
        path.lineTo(x + 14, 46);
        return 21;
    }
    qreal u(qreal x) {
        path.moveTo(x, 26);
        path.lineTo(x, 39);
        path.arcTo(QRectF(x, 32, 14, 14), 180, 180);
        path.lineTo(x + 14, 26);
        path.moveTo(x + 14, 26);
        path.lineTo(x + 14, 46);
        return 22;
    }
    qreal m(qreal x) {
        path.moveTo(x, 26);
        path.lineTo(x, 46);
        path.moveTo(x, 33);
        path.arcTo(QRectF(x, 26, 12, 12), 180, -180);
        path.lineTo(x + 12, 46);
        path.moveTo(x + 12, 33);
        path.arcTo(QRectF(x + 12, 26, 12, 12), 180, -180);
        path.lineTo(x + 24, 46);
        return 32;
    }
    qreal i(qreal x) {
        path.moveTo(x, 26);
        path.lineTo(x, 46);
        dots.addEllipse(QPointF(x, 17), 3.4, 3.4);
        return 10;
    }
    qreal f(qreal x) {
        path.moveTo(x, 46);
        path.lineTo(x, 20);
        path.arcTo(QRectF(x, 12, 16, 16), 180, -90);
        path.lineTo(x + 13, 12);
        path.moveTo(x - 5, 26);
        path.lineTo(x + 9, 26);
        return 17;
    }
    qreal o(qreal x) {
        path.addEllipse(QRectF(x, 26, 18, 20));
        return 26;
    }
    qreal r(qreal x) {
        path.moveTo(x, 26);
        path.lineTo(x, 46);
        path.moveTo(x, 37);
        path.cubicTo(QPointF(x, 30), QPointF(x + 4, 26), QPointF(x + 12, 26));
        return 18;
    }
    qreal g(qreal x) {
        path.addEllipse(QRectF(x, 26, 18, 20));
        path.moveTo(x + 18, 26);
        path.lineTo(x + 18, 50);
        path.arcTo(QRectF(x, 44, 18, 12), 0, -180);
        return 26;
    }
    qreal e(qreal x) {
        path.moveTo(x + 1, 36);
        path.lineTo(x + 18, 36);
        path.arcTo(QRectF(x, 26, 18, 20), 0, 300);
        return 24;
    }

    // Returns the width of the whole word.
    qreal Word(qreal x) {
        const qreal start = x;
        x += L(x);
        x += u(x);
        x += m(x);
        x += i(x);
        x += f(x);
        x += o(x);
        x += r(x);
        x += g(x);
        x += e(x) - 6;  // the last letter's own width, without the gap after it
        return x - start;
    }
};

QImage DrawLogo() {
    QImage image(kLogoWidth, kLogoHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    DrawLens(painter, QPointF(30, 32), 24);

    // The word, scaled from its grid into the space right of the lens.
    Lettering word;
    const qreal width = word.Word(0);
    constexpr qreal kLeft = 66;
    constexpr qreal kRight = kLogoWidth - 7;
    const qreal scale = (kRight - kLeft) / width;
    QTransform place;
    place.translate(kLeft, kLogoHeight / 2.0 - 33 * scale);
    place.scale(scale, scale);
    painter.setTransform(place);
    QPen stroke(kBrandBlue, 5.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(word.path, stroke);
    painter.fillPath(word.dots, kBrandBlue);
    painter.resetTransform();

    // A thin beam under the word, widening to the right.
    QPainterPath beam;
    beam.moveTo(kLeft - 4, 55);
    beam.lineTo(kRight, 53);
    beam.lineTo(kRight, 58);
    beam.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kLightBlue);
    painter.drawPath(beam);
    return image;
}

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void PutLittleEndian(QByteArray& out, quint32 value, int size) {
    for (int i = 0; i < size; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A BMP with a BITMAPINFOHEADER, 24 bits per pixel, uncompressed, rows from
// the bottom up, each padded to a multiple of 4 bytes.
QByteArray Bmp24(const QImage& image) {
    constexpr quint32 kHeaderSize = 14 + 40;
    const quint32 rowSize = (static_cast<quint32>(image.width()) * 3 + 3) & ~3u;
    const quint32 pixelSize = rowSize * static_cast<quint32>(image.height());
    QByteArray out;
    out.append("BM");
    PutLittleEndian(out, kHeaderSize + pixelSize, 4);
    PutLittleEndian(out, 0, 4);  // reserved
    PutLittleEndian(out, kHeaderSize, 4);
    PutLittleEndian(out, 40, 4);  // BITMAPINFOHEADER
    PutLittleEndian(out, static_cast<quint32>(image.width()), 4);
    PutLittleEndian(out, static_cast<quint32>(image.height()), 4);
    PutLittleEndian(out, 1, 2);   // planes
    PutLittleEndian(out, 24, 2);  // bits per pixel
    PutLittleEndian(out, 0, 4);   // BI_RGB: no compression
    PutLittleEndian(out, pixelSize, 4);
    PutLittleEndian(out, 2835, 4);  // 72 dots per inch, in dots per metre
    PutLittleEndian(out, 2835, 4);
    PutLittleEndian(out, 0, 4);  // colours used
    PutLittleEndian(out, 0, 4);  // important colours
    for (int y = image.height() - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            row.append(static_cast<char>(qBlue(pixel)));
            row.append(static_cast<char>(qGreen(pixel)));
            row.append(static_cast<char>(qRed(pixel)));
        }
        row.resize(static_cast<qsizetype>(rowSize), '\0');
        out.append(row);
    }
    return out;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ByteArray(const char* name, const QByteArray& bytes) {
    QByteArray text = QByteArray("constexpr unsigned char ") + name + "[] = {";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        text += (i % 16 == 0) ? "\n    " : " ";
        text += "0x" + QByteArray::number(static_cast<unsigned char>(bytes[i]), 16) + ",";
    }
    return text + "\n};\n";
}

QByteArray EmbeddingSource(const QByteArray& icon, const QByteArray& logo) {
    return "// Generated by lumiforge-art from res/art/render_art.cpp; do not edit.\n"
           "#include \"res/art.h\"\n\n"
           "namespace res {\nnamespace {\n\n" +
           ByteArray("kIcon", icon) + "\n" + ByteArray("kLogo", logo) +
           "\n}  // namespace\n\n"
           "std::span<const unsigned char> IconImage() { return kIcon; }\n"
           "std::span<const unsigned char> LogoBitmap() { return kLogo; }\n\n"
           "}  // namespace res\n";
}

}  // namespace

// The icon at each size given, as icon_<size>.png in folder; false when a
// size is not a number from 1 to 1024 or a file cannot be written.
bool WriteIconSizes(const QString& folder, int count, char** sizes) {
    constexpr int kLargestSize = 1024;
    for (int i = 0; i < count; ++i) {
        bool number = false;
        const int size = QString::fromLatin1(sizes[i]).toInt(&number);
        if (!number || size < 1 || size > kLargestSize ||
            !WriteFile(folder + QStringLiteral("/icon_%1.png").arg(size), Png(DrawIcon(size)))) {
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "--icons") {
        if (!WriteIconSizes(QString::fromLocal8Bit(argv[2]), argc - 3, argv + 3)) {
            std::fprintf(stderr, "lumiforge-art: cannot write the icons to %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumiforge-art <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QByteArray icon = Png(DrawIcon());
    const QByteArray logo = Bmp24(DrawLogo());
    const bool written = !icon.isEmpty() && WriteFile(folder + "/icon_133.png", icon) &&
                         WriteFile(folder + "/logo_130.bmp", logo) &&
                         WriteFile(folder + "/art_data.cpp", EmbeddingSource(icon, logo));
    if (!written) {
        std::fprintf(stderr, "lumiforge-art: cannot write to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
