// Draws the plug-in's placeholder pictures: card-brand badges, result messages and the status
// animations. They are simple shapes with the picture's name written on them; the output is
// committed under assets/, so this runs only when a picture is added or changed:
//
//   cmake --build build --target TarvexControls_placeholders
//   QT_QPA_PLATFORM=offscreen build/bin/TarvexControls_placeholders TarvexApps/TarvexControls/assets

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

namespace {

// The animations use a fixed palette and no anti-aliasing, so every pixel is a palette entry.
const std::vector<QRgb> kPalette = {
    qRgb(255, 255, 255), qRgb(0, 0, 0),       qRgb(46, 125, 50),   qRgb(211, 47, 47),
    qRgb(72, 41, 124),   qRgb(155, 38, 113),  qRgb(158, 158, 158), qRgb(224, 224, 224),
    qRgb(21, 101, 192),  qRgb(249, 168, 37),  qRgb(129, 199, 132), qRgb(239, 154, 154),
    qRgb(179, 157, 219), qRgb(97, 97, 97),    qRgb(255, 236, 179), qRgb(38, 50, 56),
};

// Finds the nearest palette entry by squared RGB distance. An exact colour gives distance 0, and
// the strict comparison keeps the lower index on a tie. The result is at most 15, so it fits the
// 4-bit pixels that writeGif hands to lzw.
uint8_t paletteIndex(QRgb rgb)
{
    int best = 0;
    int bestDistance = INT32_MAX;
    for (size_t i = 0; i < kPalette.size(); ++i) {
        const int dr = qRed(rgb) - qRed(kPalette[i]);
        const int dg = qGreen(rgb) - qGreen(kPalette[i]);
        const int db = qBlue(rgb) - qBlue(kPalette[i]);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    return uint8_t(best);
}

// Packs codes of varying width into bytes, least significant bit first, as GIF requires; a code
// may straddle a byte boundary.
class BitWriter
{
public:
    void write(int code, int bits)
    {
        // Fewer than 8 bits are pending here, so even a 12-bit code fits the accumulator. For
        // example, 16 and then 1, both 5 bits wide, give 16 + (1 << 5) = 48: the byte 0x30 goes
        // out and 2 bits wait.
        m_accumulator |= uint32_t(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_bytes.push_back(uint8_t(m_accumulator & 0xff));
            m_accumulator >>= 8;
            m_count -= 8;
        }
    }
    // Pads the last byte with zero bits. Nothing is reset, so call it once, after the last write.
    std::vector<uint8_t> finish()
    {
        if (m_count > 0)
            m_bytes.push_back(uint8_t(m_accumulator & 0xff));
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_accumulator = 0;
    int m_count = 0;
};

// GIF's variable-length LZW, as in the format's description: codes grow from minCodeSize + 1
// bits up to 12, and the table is cleared when it is full.
std::vector<uint8_t> lzw(const std::vector<uint8_t> &pixels, int minCodeSize)
{
    // With minCodeSize 4, clear is 16, end is 17, the first free code is 18 and codes start 5 bits
    // wide. Pixels must lie below clearCode, and there must be at least one, because front is read
    // unconditionally.
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    int running = endCode + 1;
    int bits = minCodeSize + 1;
    int maxCode = 1 << bits;
    std::unordered_map<uint32_t, int> table;
    BitWriter out;
    // The code is written at the old width and only the next one is wider. A decoder adds its
    // table entries one code later than this encoder, so testing before the new entry is added
    // keeps both in step: the width becomes 6 once codes 18 to 31 are taken.
    auto output = [&](int code) {
        out.write(code, bits);
        if (running >= maxCode && code <= 4095 && bits < 12) {
            ++bits;
            maxCode = 1 << bits;
        }
    };
    output(clearCode);
    int current = pixels.front();
    for (size_t i = 1; i < pixels.size(); ++i) {
        // The key joins the code of the run so far with the next pixel. The pixels 1 1 1 1 come
        // out as 16, 1, 18, 1, 17, where 18 stands for the pair 1 1.
        const uint32_t key = (uint32_t(current) << 8) | pixels[i];
        const auto found = table.find(key);
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        output(current);
        current = pixels[i];
        // The clear code still goes out at the current width; only then do width, numbering and
        // table start afresh, as they do in the decoder. The highest code ever assigned is 4094,
        // which fits in 12 bits.
        if (running >= 4095) {
            output(clearCode);
            running = endCode + 1;
            bits = minCodeSize + 1;
            maxCode = 1 << bits;
            table.clear();
        } else {
            table.emplace(key, running++);
        }
    }
    output(current);
    output(endCode);
    return out.finish();
}

// Low byte first, as GIF stores its numbers: 120 becomes 0x78 0x00. Bits above the sixteenth are
// dropped.
void put16(QByteArray &data, int value)
{
    data.append(char(value & 0xff));
    data.append(char((value >> 8) & 0xff));
}

// Needs at least one frame, and every frame must have the first one's size, which is used for the
// whole file. Returns false if the file cannot be opened or takes fewer bytes than given.
bool writeGif(const QString &path, const std::vector<QImage> &frames, int delayCentiseconds)
{
    const int width = frames.front().width();
    const int height = frames.front().height();
    QByteArray data("GIF89a");
    put16(data, width);
    put16(data, height);
    data.append(char(0xf3)); // global table of 16 entries, 8 bits per primary
    data.append(char(0));
    data.append(char(0));
    // The flags above promise exactly 16 entries, so kPalette must keep that size or the bytes
    // after the table would be misread.
    for (QRgb rgb : kPalette) {
        data.append(char(qRed(rgb)));
        data.append(char(qGreen(rgb)));
        data.append(char(qBlue(rgb)));
    }
    // The length is given because the block contains zero bytes, at which a plain C string would
    // end.
    data.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // repeat for ever
    for (const QImage &frame : frames) {
        data.append("\x21\xf9\x04\x04", 4); // graphic control: keep the frame, no transparency
        put16(data, delayCentiseconds);
        data.append(char(0));
        data.append(char(0));
        // The image descriptor: each frame covers the whole picture from 0,0, without a colour
        // table of its own and not interlaced.
        data.append(char(0x2c));
        put16(data, 0);
        put16(data, 0);
        put16(data, width);
        put16(data, height);
        data.append(char(0));
        std::vector<uint8_t> pixels;
        pixels.reserve(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                pixels.push_back(paletteIndex(frame.pixel(x, y)));
        }
        const int minCodeSize = 4;
        data.append(char(minCodeSize));
        const std::vector<uint8_t> packed = lzw(pixels, minCodeSize);
        // A block's size is a single byte, so the data is cut into pieces of at most 255: 600
        // bytes become 255, 255 and 90. The zero written after the loop ends the frame's data.
        for (size_t offset = 0; offset < packed.size(); offset += 255) {
            const size_t size = std::min<size_t>(255, packed.size() - offset);
            data.append(char(size));
            data.append(reinterpret_cast<const char *>(packed.data() + offset), qsizetype(size));
        }
        data.append(char(0));
    }
    data.append(char(0x3b));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The size is in pixels, so it does not depend on the screen's resolution. The animations pass
// smooth as false, because blended edges would bring in colours outside the palette.
QFont labelFont(int pixelSize, bool smooth)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    if (!smooth)
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Turns a line into the outline of a thick line, so that the result can be painted with fillPath,
// which fills areas and draws no lines.
QPainterPath stroke(const QPainterPath &path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

// The points scale with r, and y grows downwards, so the middle point is the lowest. For centre
// (120, 62) and r 46 the line runs from (97, 64.3) through (114.48, 81.32) to (143, 45.9).
QPainterPath tick(QPointF centre, qreal r)
{
    QPainterPath path;
    path.moveTo(centre + QPointF(-0.5 * r, 0.05 * r));
    path.lineTo(centre + QPointF(-0.12 * r, 0.42 * r));
    path.lineTo(centre + QPointF(0.5 * r, -0.35 * r));
    return path;
}

QPainterPath cross(QPointF centre, qreal r)
{
    QPainterPath path;
    path.moveTo(centre + QPointF(-0.4 * r, -0.4 * r));
    path.lineTo(centre + QPointF(0.4 * r, 0.4 * r));
    path.moveTo(centre + QPointF(0.4 * r, -0.4 * r));
    path.lineTo(centre + QPointF(-0.4 * r, 0.4 * r));
    return path;
}

QColor brandColor(const QString &name)
{
    const uint hash = qHash(name);
    // Only the hue comes from the name, so the badges share one saturation and brightness; two
    // names may get the same hue.
    return QColor::fromHsv(int(hash % 360), 150, 150);
}

bool brandBadge(const QDir &dir, const QString &name)
{
    QImage image(160, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brandColor(name));
    painter.drawRoundedRect(QRectF(2, 2, 156, 96), 14, 14);
    painter.setBrush(QColor(255, 255, 255, 70));
    painter.drawEllipse(QPointF(128, 24), 18, 18);
    painter.setPen(Qt::white);
    // Long names get the smaller font to fit the badge: "discover" with 8 letters is drawn at 22
    // pixels, "mastercard" with 10 at 18.
    painter.setFont(labelFont(name.size() > 8 ? 18 : 22, true));
    painter.drawText(QRectF(6, 30, 148, 60), Qt::AlignCenter, name.toUpper());
    painter.end();
    return image.save(dir.filePath(name + QStringLiteral(".png")));
}

// The glyph function gets the disc's centre and radius, and its path is filled in white, so it
// must return an outline such as stroke makes, not a bare line. The disc ends at y 108, above the
// label's area, which starts at 112.
bool message(const QDir &dir, const QString &name, const QColor &colour, const QString &label,
             const std::function<QPainterPath(QPointF, qreal)> &glyph)
{
    QImage image(240, 160, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QPointF centre(120, 62);
    painter.drawEllipse(centre, 46, 46);
    painter.fillPath(glyph(centre, 46), Qt::white);
    painter.setPen(colour);
    painter.setFont(labelFont(22, true));
    painter.drawText(QRectF(0, 112, 240, 44), Qt::AlignCenter, label);
    painter.end();
    return image.save(dir.filePath(name + QStringLiteral(".png")));
}

QPainterPath waves(QPointF centre, qreal r)
{
    QPainterPath path;
    for (int i = 0; i < 3; ++i) {
        // The radii are 0.3, 0.55 and 0.8 of r around one point left of the centre; for r 46 they
        // are 13.8, 25.3 and 36.8.
        const qreal radius = r * (0.3 + 0.25 * i);
        const QRectF box(centre.x() - 0.5 * r - radius, centre.y() - radius, 2 * radius, 2 * radius);
        // Moving to the arc's start first keeps arcTo from joining it to the previous arc with a
        // line. Each arc runs from -45 to 45 degrees, so it bulges to the right.
        path.arcMoveTo(box, -45);
        path.arcTo(box, -45, 90);
    }
    return stroke(path, r * 0.12);
}

using FrameDrawer = std::function<void(QPainter &, int frame, int frames)>;

bool animation(const QDir &dir, const QString &name, int delay, const FrameDrawer &draw)
{
    const int frames = 8;
    std::vector<QImage> images;
    for (int i = 0; i < frames; ++i) {
        QImage image(120, 120, QImage::Format_RGB32);
        image.fill(kPalette[0]);
        QPainter painter(&image);
        draw(painter, i, frames);
        painter.setPen(QColor(kPalette[13]));
        painter.setFont(labelFont(13, false));
        painter.drawText(QRectF(0, 100, 120, 18), Qt::AlignCenter, name);
        painter.end();
        images.push_back(image);
    }
    return writeGif(dir.filePath(name + QStringLiteral(".gif")), images, delay);
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts and text drawing need the application object, so it comes before any picture.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <assets folder>\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const char *sub : {"cardbrands", "gifs", "messages"})
        root.mkpath(QLatin1String(sub));
    // The results are joined with &=, which does not short-circuit, so one failed picture does not
    // keep the others from being drawn; the program then returns 1.
    bool ok = true;

    const QDir brands(root.filePath(QStringLiteral("cardbrands")));
    for (const char *name : {"alelo", "amex", "aura", "banescard", "banricard", "cabal", "diners", "discover", "elo",
                             "greencard", "hiper", "hipercard", "JCB", "maestro", "mastercard", "sodexo",
                             "sorocred", "ticket", "valecard", "verdecard", "vero", "visa", "vr"})
        ok &= brandBadge(brands, QLatin1String(name));

    const QDir messages(root.filePath(QStringLiteral("messages")));
    ok &= message(messages, QStringLiteral("approved"), QColor(kPalette[2]), QStringLiteral("APROVADO"),
                  [](QPointF c, qreal r) { return stroke(tick(c, r), r * 0.18); });
    ok &= message(messages, QStringLiteral("denied"), QColor(kPalette[3]), QStringLiteral("NEGADO"),
                  [](QPointF c, qreal r) { return stroke(cross(c, r), r * 0.18); });
    ok &= message(messages, QStringLiteral("pay-contactless"), QColor(kPalette[4]), QStringLiteral("APROXIME"),
                  waves);

    const QDir gifs(root.filePath(QStringLiteral("gifs")));
    ok &= animation(gifs, QStringLiteral("approved"), 12, [](QPainter &p, int i, int n) {
        // The radius swings from 26 in frame 0 to 36 in frame 4 and back. A ninth frame would
        // equal the first, so the repeat shows no jump.
        const qreal r = 26 + 10 * std::abs(std::sin(3.14159 * i / n));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kPalette[2]));
        p.drawEllipse(QPointF(60, 50), r, r);
        p.fillPath(stroke(tick(QPointF(60, 50), r), r * 0.2), QColor(kPalette[0]));
    });
    ok &= animation(gifs, QStringLiteral("error"), 15, [](QPainter &p, int i, int) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(i % 2 ? kPalette[11] : kPalette[3]));
        p.drawEllipse(QPointF(60, 50), 34, 34);
        p.fillPath(stroke(cross(QPointF(60, 50), 34), 7), QColor(kPalette[0]));
    });
    ok &= animation(gifs, QStringLiteral("card"), 12, [](QPainter &p, int i, int n) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kPalette[6]));
        p.drawRect(QRectF(20, 70, 80, 20)); // the terminal's slot
        // Dividing by n - 1 lets the last frame reach the end of the path: y goes from 10 in frame
        // 0 to 50 in frame 7. The card is painted after the slot and covers it where they overlap.
        const qreal y = 10 + 40.0 * i / (n - 1);
        p.setBrush(QColor(kPalette[4]));
        p.drawRect(QRectF(32, y, 56, 36));
        p.setBrush(QColor(kPalette[9]));
        p.drawRect(QRectF(40, y + 10, 12, 10)); // chip
    });
    ok &= animation(gifs, QStringLiteral("loading"), 10, [](QPainter &p, int i, int n) {
        p.setPen(Qt::NoPen);
        for (int dot = 0; dot < n; ++dot) {
            // With 8 frames the dots stand 45 degrees apart, starting at the right. As y grows
            // downwards, the dark dot moves clockwise, one place per frame.
            const qreal angle = 2 * 3.14159 * dot / n;
            p.setBrush(QColor(dot == i ? kPalette[4] : kPalette[12]));
            p.drawEllipse(QPointF(60 + 32 * std::cos(angle), 50 + 32 * std::sin(angle)), 8, 8);
        }
    });

    return ok ? 0 : 1;
}
