// The QR-code images of "image://QRCode/...": what the reader decodes back, the options, and a
// text that fits in no QR code.

#include "TarvexZevoro/QRCode/VeskEncoder.h"
#include "TarvexZevoro/QRCode/VeskQRCodeProvider.h"

#include "TestSupport/LogCapture.h"

#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

namespace {

struct Decoded
{
    std::string text;
    std::string level;
};

// Decodes the image as shown over a dark ground (a transparent module reads as dark).
Decoded decode(const QImage &image)
{
    QImage grey(image.size(), QImage::Format_Grayscale8);
    grey.fill(Qt::white);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            grey.setPixel(x, y, qAlpha(pixel) == 0 ? qRgb(0, 0, 0) : pixel);
        }
    }
    // The reader wants a quiet zone around the code.
    QImage framed(grey.width() + 40, grey.height() + 40, QImage::Format_Grayscale8);
    framed.fill(Qt::white);
    for (int y = 0; y < grey.height(); ++y)
        memcpy(framed.scanLine(y + 20) + 20, grey.constScanLine(y), size_t(grey.width()));
    const auto result = ZXing::ReadBarcode({framed.constBits(), framed.width(), framed.height(),
                                            ZXing::ImageFormat::Lum, int(framed.bytesPerLine())});
    if (!result.isValid())
        return {};
    return {result.text(), result.ecLevel()};
}

QImage request(const QString &id, QSize size = QSize(200, 200))
{
    VeskQRCodeProvider provider;
    return provider.requestImage(id, nullptr, size);
}

TEST(QRCodeProvider, DrawsTheTextAtTheRequestedSizeWithABorderAndLevelM)
{
    const QImage image = request(QStringLiteral("abc"), QSize(100, 100));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(100, 100));
    // 21 modules plus a one-module border: the first pixels are the white border.
    EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(6, 6), 0xFF000000u);
    const Decoded decoded = decode(image);
    EXPECT_EQ(decoded.text, "abc");
    EXPECT_EQ(decoded.level, "M");
}

TEST(QRCodeProvider, NonAsciiTextComesBackExactly)
{
    const QString text = QStringLiteral("00020126PIX|Pagamento à vista — São João €5");
    EXPECT_EQ(decode(request(text)).text, text.toStdString());
}

TEST(QRCodeProvider, OptionsChooseLevelBorderAndTransparency)
{
    struct Case { const char *options; const char *level; };
    const Case levels[] = {{"?correctionLevel=L", "L"}, {"?correctionLevel=M", "M"}, {"?correctionLevel=Q", "Q"},
                           {"?correctionLevel=H", "H"}, {"?correctionLevel=X", "M"}, {"?format=png", "M"}};
    for (const Case &c : levels) {
        const Decoded decoded = decode(request(QStringLiteral("abc") + QLatin1String(c.options)));
        EXPECT_EQ(decoded.text, "abc") << c.options;
        EXPECT_EQ(decoded.level, c.level) << c.options;
    }

    // Without the border the finder pattern starts at the first pixel; transparent dark modules.
    const QImage plain = request(QStringLiteral("abc?border=false"), QSize(21, 21));
    EXPECT_EQ(plain.pixel(0, 0), 0xFF000000u);
    const QImage clear = request(QStringLiteral("abc?border=false&transparent=true"), QSize(21, 21));
    EXPECT_EQ(qAlpha(clear.pixel(0, 0)), 0);
    EXPECT_EQ(clear.pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(decode(request(QStringLiteral("abc?correctionLevel=H&transparent=true"))).text, "abc");

    // Only the last option start counts; what lies before it is the text.
    EXPECT_EQ(decode(request(QStringLiteral("a?b=1?border=true"))).text, "a?b=1");
}

TEST(QRCodeProvider, TooLongTextGivesAnEmptyImageAndAWarning)
{
    tarvex::test::LogCapture log;
    const QString huge(8000, QLatin1Char('x'));
    QImage image;
    EXPECT_NO_THROW(image = request(huge));
    EXPECT_TRUE(image.isNull());
    ASSERT_EQ(log.lines(QtWarningMsg).size(), 1);
    EXPECT_FALSE(log.all().contains(QStringLiteral("xxxxxxxx")));

    // No size asked: nothing to show either.
    EXPECT_TRUE(request(QStringLiteral("abc"), QSize()).isNull());
}

} // namespace
