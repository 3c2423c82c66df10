/*
 * Pins the text helpers for the pinpad display, for formatted amounts and CNPJ numbers, and for
 * masking card data before it is shown or logged. The display tests rest on lines of 16 columns:
 * fitting wraps and centres a text, and fromDisplayMessage turns the padded form back into plain
 * lines. The masking tests build on maskPAN, whose pattern of first six and last four digits
 * returns in the comparison, EMV, clear-data and ABECS checks. Masked JSON goes by key name
 * instead, and input that cannot be parsed must leave no trace of its contents in the result or
 * the log.
 */
#include "TarvexCommon/Controller/Common/StringUtils.h"

#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/QtPrinters.h"

#include <QtGlobal>

#include <gtest/gtest.h>

using tarvex::StringUtils;
using tarvex::test::LogCapture;

namespace {

// Makes padding countable in the expected values, where long runs of blanks in a literal are easy
// to misread.
QString spaces(int count)
{
    return QString(count, QLatin1Char(' '));
}

// A named row, so that a failure shows which layout broke instead of two strings that differ only
// in blanks.
struct LayoutCase
{
    const char *name;
    QString input;
    QString expected;
};

// Words are added to a line while they fit in 16 columns, counting the space between them. 7 + 1 +
// 8 is 16 and stays together; 8 + 1 + 8 is 17 and wraps. Each line is then centred, with the odd
// space on the right.
TEST(StringUtilsDisplay, FitPinpadDisplayLayouts)
{
    // Any two of these need 15 + 1 + 15 = 31 columns, so each word takes a line of its own, padded
    // by one space on the right.
    const QString fifteenA(15, QLatin1Char('A'));
    const QString fifteenB(15, QLatin1Char('B'));
    const QString fifteenC(15, QLatin1Char('C'));
    const QString fifteenD(15, QLatin1Char('D'));
    // PAGAMENTO becomes 3 + 9 + 4 columns and APROVADO COM 2 + 12 + 2, which fills the 32. Lines
    // closed by a following word stay, while the final one is left out once 32 columns are taken:
    // with four 15-letter words three lines remain, 48 characters. A tab or carriage return is
    // removed without leaving a space, so the words around it join.
    const LayoutCase cases[] = {
        {"empty", QString(), QString()},
        {"white space only", QStringLiteral(" \t\r\n  "), QString()},
        {"one word centred, equal sides", QStringLiteral("APROVADO"),
         QStringLiteral("    APROVADO    ")},
        {"odd padding goes right", QStringLiteral("ERRO INESPERADO"),
         QStringLiteral("ERRO INESPERADO ")},
        {"7 + 8 stay on one line", QStringLiteral("DIGITAR CONFIRMA"),
         QStringLiteral("DIGITAR CONFIRMA")},
        {"8 + 8 split", QStringLiteral("ABCDEFGH IJKLMNOP"),
         QStringLiteral("    ABCDEFGH        IJKLMNOP    ")},
        // 9 + 8 wrap; then 8 + 3 share a line; the 7-letter word no longer fits and is dropped.
        {"third line dropped", QStringLiteral("PAGAMENTO APROVADO COM SUCESSO"),
         QStringLiteral("   PAGAMENTO      APROVADO COM  ")},
        {"long word kept whole", QStringLiteral("ABCDEFGHIJKLMNOPQRST"),
         QStringLiteral("ABCDEFGHIJKLMNOPQRST")},
        {"long word then a short last line", QStringLiteral("ABCDEFGHIJKLMNOPQRST AB"),
         QStringLiteral("ABCDEFGHIJKLMNOPQRST") + spaces(7) + "AB" + spaces(7)},
        {"wrapped lines are kept, the fourth dropped",
         fifteenA + ' ' + fifteenB + ' ' + fifteenC + ' ' + fifteenD,
         fifteenA + ' ' + fifteenB + ' ' + fifteenC + ' '},
        {"tab joins, carriage return vanishes", QStringLiteral("AB\tC\rD"),
         QStringLiteral("      ABCD      ")},
        {"line feed is a space", QStringLiteral("LINHA1\nLINHA2"),
         QStringLiteral(" LINHA1 LINHA2  ")},
        {"inner runs of white space collapse", QStringLiteral("  UM   DOIS  "),
         QStringLiteral("    UM DOIS     ")},
        // Fixed error texts come out re-centred, not as they are written.
        {"error text -1983", QStringLiteral("  ERRO DE REDE   TEMPO ESGOTADO"),
         QStringLiteral("  ERRO DE REDE   TEMPO ESGOTADO ")},
        {"error text -2003", QStringLiteral("TERMINAL DESATIVADO"),
         QStringLiteral("    TERMINAL       DESATIVADO   ")},
        {"error text -1000 fills one line", QStringLiteral("NÃO INICIALIZADO"),
         QStringLiteral("NÃO INICIALIZADO")},
        {"error text -1973", QStringLiteral(" Nº DE PARCELAS   MUITO GRANDE"),
         QStringLiteral(" Nº DE PARCELAS   MUITO GRANDE  ")},
        {"result text 13", QStringLiteral("    OPERAÇÃO        CANCELADA"),
         QStringLiteral("    OPERAÇÃO       CANCELADA    ")},
        {"error text -1964", QStringLiteral(" CARTÃO DE CHIP  INSIRA O CARTÃO"),
         QStringLiteral(" CARTÃO DE CHIP INSIRA O CARTÃO ")},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = StringUtils::fitPinpadDisplay(c.input);
        EXPECT_EQ(fitted, c.expected);
        // Fitting is stable: a fitted text fits to itself.
        if (fitted.size() <= 32) {
            // Runs of blanks collapse before wrapping, so the padding of a fitted text vanishes
            // and the same lines come out again. Longer results, such as the 20-letter word
            // followed by AB (36 characters), are left out of this check.
            EXPECT_EQ(StringUtils::fitPinpadDisplay(fitted), fitted);
        }
    }
}

// The spare columns are halved and the odd one goes right: AB in 5 leaves 3, giving 1 and 2. A
// text as wide as the width or wider is returned whole, as it is for a negative width, and an
// empty text is not padded at all.
TEST(StringUtilsDisplay, CenterText)
{
    const struct
    {
        QString text;
        int width;
        QString expected;
    } cases[] = {
        {QStringLiteral("AB"), 5, QStringLiteral(" AB  ")},
        {QStringLiteral("ABC"), 16, spaces(6) + "ABC" + spaces(7)},
        {QStringLiteral("ABCD"), 16, spaces(6) + "ABCD" + spaces(6)},
        {QString(), 5, QString()},
        {QStringLiteral("ABCDE"), 5, QStringLiteral("ABCDE")},
        {QStringLiteral("ABCDEF"), 3, QStringLiteral("ABCDEF")},
        {QStringLiteral("AB"), -1, QStringLiteral("AB")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " in " + std::to_string(c.width));
        EXPECT_EQ(StringUtils::centerText(c.text, c.width), c.expected);
    }
}

// The first text has no line feed, yet it splits between its two 16-column halves. Where line
// feeds exist they mark the lines, and an empty line between two others is kept. Each line is
// trimmed and its inner runs of blanks shrink to one.
TEST(StringUtilsDisplay, FromDisplayMessage)
{
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("    OPERAÇÃO       CANCELADA    "), QStringLiteral("OPERAÇÃO\nCANCELADA")},
        {QStringLiteral("    APROVADO    "), QStringLiteral("APROVADO")},
        {QStringLiteral("LINHA1\n\nLINHA3"), QStringLiteral("LINHA1\n\nLINHA3")},
        {QStringLiteral("  A   B \n C  "), QStringLiteral("A B\nC")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(StringUtils::fromDisplayMessage(c.text), c.expected);
    }
}

// The amount is in cents: 123456 is 1.234,56 and 5 is 0,05. Only parts of the text are checked,
// which leaves open what stands between the symbol and the digits.
TEST(StringUtilsFormat, CurrencyUsesBrazilianReal)
{
    const QString text = StringUtils::getCurrencyFormated(123456);
    EXPECT_TRUE(text.contains(QStringLiteral("R$"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1.234,56"))) << text.toStdString();
    EXPECT_TRUE(StringUtils::getCurrencyFormated(5).contains(QStringLiteral("0,05")));
}

// Only 14 characters are formatted, in groups of 2, 3, 3, 4 and 2. One fewer, one more or none
// gives a null QString, which isNull() tells apart from an empty one.
TEST(StringUtilsFormat, Cnpj)
{
    EXPECT_EQ(StringUtils::getFormatedCNPJ(QStringLiteral("12345678000190")),
              QStringLiteral("12.345.678/0001-90"));
    EXPECT_TRUE(StringUtils::getFormatedCNPJ(QStringLiteral("1234567800019")).isNull());
    EXPECT_TRUE(StringUtils::getFormatedCNPJ(QStringLiteral("123456780001900")).isNull());
    EXPECT_TRUE(StringUtils::getFormatedCNPJ(QString()).isNull());
}

// Above ten characters the first six and last four stay and each one between becomes a star, so
// the length is kept: 16 digits show 6 stars and 19 show 9. At ten, 6 + 4 would reveal everything,
// so only the last four remain; at four or fewer nothing does.
TEST(StringUtilsMasking, MaskPan)
{
    const struct
    {
        QString pan;
        QString expected;
    } cases[] = {
        {QStringLiteral("4111111111111111"), QStringLiteral("411111******1111")},
        {QStringLiteral("6062825624254001234"), QStringLiteral("606282*********1234")},
        {QStringLiteral("12345678901"), QStringLiteral("123456*8901")},
        // Ten characters or fewer: never shown whole.
        {QStringLiteral("1234567890"), QStringLiteral("******7890")},
        {QStringLiteral("12345"), QStringLiteral("*2345")},
        {QStringLiteral("1234"), QStringLiteral("****")},
        {QStringLiteral("12"), QStringLiteral("**")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pan.toStdString());
        EXPECT_EQ(StringUtils::maskPAN(c.pan), c.expected);
    }
}

// The two numbers say how many characters stay visible at the left and right ends.
TEST(StringUtilsMasking, MaskStr)
{
    EXPECT_EQ(StringUtils::maskStr(QStringLiteral("12345"), 0, 0), QStringLiteral("*****"));
    EXPECT_EQ(StringUtils::maskStr(QStringLiteral("ABCDEFGH"), 2, 2), QStringLiteral("AB****GH"));
    // 2 + 2 would leave nothing hidden in four characters, so the whole text is masked instead.
    EXPECT_EQ(StringUtils::maskStr(QStringLiteral("ABCD"), 2, 2), QStringLiteral("****"));
    // Counts out of range, negative or longer than the text, also end in a full mask rather than
    // an error.
    EXPECT_EQ(StringUtils::maskStr(QStringLiteral("ABC"), -3, 9), QStringLiteral("***"));
    EXPECT_EQ(StringUtils::maskStr(QString(), 0, 0), QString());
}

// Compares only what a mask leaves visible, so a true result does not prove that two full numbers
// are equal.
TEST(StringUtilsMasking, CompareMaskedPan)
{
    const QString pan = QStringLiteral("4111111111111111");
    EXPECT_TRUE(StringUtils::compareMaskedPAN(pan, QStringLiteral("411111******1111")));
    // The middle digits differ, but the first six and last four agree, and that is enough.
    EXPECT_TRUE(StringUtils::compareMaskedPAN(pan, QStringLiteral("4111119999991111")));
    EXPECT_FALSE(StringUtils::compareMaskedPAN(pan, QStringLiteral("4111111111112222")));
    EXPECT_FALSE(StringUtils::compareMaskedPAN(pan, QStringLiteral("5111111111111111")));
    // With ten digits the mask shows only the last four, so the comparison has just those to go
    // by.
    EXPECT_TRUE(StringUtils::compareMaskedPAN(QStringLiteral("1234567890"),
                                              QStringLiteral("******7890")));
}

// The tag or prompt index decides the treatment, not the look of the value: masked whole, masked
// like a card number, or passed through.
TEST(StringUtilsMasking, EmvClearDataAndAbecsValues)
{
    // One star per character of the hex text, 21 here, so the length of the value stays visible.
    EXPECT_EQ(StringUtils::getMaskedEmvTags(0x57, QStringLiteral("4761739001010010D2212")),
              QString(21, QLatin1Char('*')));
    EXPECT_EQ(StringUtils::getMaskedEmvTags(0x9F1F, QStringLiteral("3132")), QStringLiteral("****"));
    EXPECT_EQ(StringUtils::getMaskedEmvTags(0x9F20, QStringLiteral("31")), QStringLiteral("**"));
    // The application PAN keeps only what a masked card number keeps.
    EXPECT_EQ(StringUtils::getMaskedEmvTags(0x5A, QStringLiteral("4761739001010010")),
              QStringLiteral("476173******0010"));
    // A tag that passes through unchanged, the counterpart to the masked ones around it.
    EXPECT_EQ(StringUtils::getMaskedEmvTags(0x9F27, QStringLiteral("80")), QStringLiteral("80"));
    for (int tag : {0x70, 0x77, 0x5F20, 0x5F24})
        EXPECT_EQ(StringUtils::getMaskedEmvTags(tag, QStringLiteral("57024761")), QString(8, QLatin1Char('*')))
            << std::hex << tag;

    using tarvex::GetClearDataMessageIndex;
    // The prompt index picks the rule: CVV is hidden whole, CARD_NUMBER keeps its ends, and MONTH
    // is returned as typed.
    EXPECT_EQ(StringUtils::getMaskedClearData(GetClearDataMessageIndex::CVV, QStringLiteral("123")),
              QStringLiteral("***"));
    EXPECT_EQ(StringUtils::getMaskedClearData(GetClearDataMessageIndex::CARD_NUMBER,
                                              QStringLiteral("4111111111111111")),
              QStringLiteral("411111******1111"));
    EXPECT_EQ(StringUtils::getMaskedClearData(GetClearDataMessageIndex::MONTH, QStringLiteral("12")),
              QStringLiteral("12"));

    // Values are raw bytes and text ends at the first zero byte, so those rows pass an explicit
    // length to get the zero into the QByteArray. Stars count characters, not bytes: "çã" is four
    // bytes in UTF-8 but gives two. The same 16 digits are masked under 0x8052 and returned whole
    // under 0x8047. For 0x8054 the bytes come out as hex: 57 02 stays readable, its two value
    // bytes become four stars, and the closing 00 is left out.
    const struct
    {
        int tag;
        QByteArray value;
        QString expected;
    } abecs[] = {
        {0x8041, QByteArray("abc\0xyz", 7), QStringLiteral("***")},
        {0x8046, QByteArray("çã"), QStringLiteral("**")},
        {0x8053, QByteArray("123"), QStringLiteral("***")},
        {0x8057, QByteArray("1234"), QStringLiteral("****")},
        {0x8052, QByteArray("4111111111111111"), QStringLiteral("411111******1111")},
        {0x8047, QByteArray("4111111111111111"), QStringLiteral("4111111111111111")},
        {0x8055, QByteArray("texto\0resto", 11), QStringLiteral("texto")},
        {0x8056, QByteArray(), QString()},
        {0x8054, QByteArray::fromHex("9F2701805702476100"), QStringLiteral("9F2701805702****")},
        // Whatever the tag map cannot read is masked as well.
        {0x8054, QByteArray::fromHex("9F270180DF0101AA"), QStringLiteral("9F270180********")},
    };
    for (const auto &c : abecs) {
        // Several rows share a tag, so the trace narrows a failure to the tag and the compared
        // texts tell the rows apart.
        SCOPED_TRACE(QString::number(c.tag, 16).toStdString());
        EXPECT_EQ(StringUtils::getMaskedAbecsTags(c.tag, c.value), c.expected);
    }
}

// The document is parsed and written again, so the result is compact with sorted keys, whatever
// the input order. Under a sensitive key every value inside is replaced by a string with one star
// per character: 123 gives three, true gives four.
TEST(StringUtilsMasking, MaskedJson)
{
    const struct
    {
        const char *name;
        QString json;
        // Added to the built-in keys for this call only: cvv is still masked when accessToken is
        // passed, and accessToken alone is left readable without it.
        QStringList extraKeys;
        // The depth limit is exact: 63 arrays around one object make 64 levels and are still
        // masked. The emoji takes two UTF-16 units, so "çã😀" gives four stars.
        QString expected;
    } cases[] = {
        {"empty", QString(), {}, QString()},
        {"members sorted, only the sensitive one masked",
         QStringLiteral(R"({"pan":"1","cvv":"123","n":5})"),
         {},
         QStringLiteral(R"({"cvv":"***","n":5,"pan":"1"})")},
        {"numbers and booleans under a key are masked",
         QStringLiteral(R"([{"track2":"x"},{"cvv":123},{"pinBlock":true}])"),
         {},
         QStringLiteral(R"([{"track2":"*"},{"cvv":"***"},{"pinBlock":"****"}])")},
        {"strings in an array under a key are masked",
         QStringLiteral(R"({"track2":["abc","de"],"other":["abc"]})"),
         {},
         QStringLiteral(R"({"other":["abc"],"track2":["***","**"]})")},
        {"an object under a key is masked whole",
         QStringLiteral(R"({"cardNumber":{"value":"4111","len":4}})"),
         {},
         QStringLiteral(R"({"cardNumber":{"len":"*","value":"****"}})")},
        {"null carries nothing", QStringLiteral(R"({"cvv":null})"), {},
         QStringLiteral(R"({"cvv":null})")},
        {"deeply nested", QStringLiteral(R"({"a":{"b":[{"refreshToken":"tok"}]}})"), {},
         QStringLiteral(R"({"a":{"b":[{"refreshToken":"***"}]}})")},
        {"every default key",
         QStringLiteral(R"({"cardNumber":"1","track1":"1","track2":"1","track3":"1","cvv":"1","pinBlock":"1","refreshToken":"1"})"),
         {},
         QStringLiteral(R"({"cardNumber":"*","cvv":"*","pinBlock":"*","refreshToken":"*","track1":"*","track2":"*","track3":"*"})")},
        {"keys compare with case", QStringLiteral(R"({"CVV":"123"})"), {},
         QStringLiteral(R"({"CVV":"123"})")},
        {"caller's keys add to the defaults",
         QStringLiteral(R"({"accessToken":"abc","cvv":"1"})"),
         {QStringLiteral("accessToken")},
         QStringLiteral(R"({"accessToken":"***","cvv":"*"})")},
        {"without the caller's key", QStringLiteral(R"({"accessToken":"abc"})"), {},
         QStringLiteral(R"({"accessToken":"abc"})")},
        {"length counted in UTF-16 units", QStringLiteral(R"({"cvv":"çã😀"})"), {},
         QStringLiteral(R"({"cvv":"****"})")},
        {"scalar document", QStringLiteral(R"("4111")"), {}, QStringLiteral(R"("4111")")},
        // Masking and writing walk the document level by level: a server's answer of a few hundred
        // thousand levels would overflow the stack. As deep as any contract nests, it is masked.
        {"too deep to walk", QString(300000, QLatin1Char('[')) + QString(300000, QLatin1Char(']')), {},
         QStringLiteral("<JSON nested deeper than 64 levels, 600000 characters>")},
        {"as deep as a document may be",
         QString(63, QLatin1Char('[')) + QStringLiteral(R"({"cvv":"12"})") + QString(63, QLatin1Char(']')), {},
         QString(63, QLatin1Char('[')) + QStringLiteral(R"({"cvv":"**"})") + QString(63, QLatin1Char(']'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringUtils::getMaskedJson(c.json, c.extraKeys), c.expected);
    }
}

// When parsing fails there are no keys to go by, so the whole input has to be withheld, from the
// returned text and from the log messages alike.
TEST(StringUtilsMasking, TextThatIsNotJsonNeverComesBack)
{
    const QString secret = QStringLiteral("4111111111111111");
    // Four ways to be invalid: no JSON at all, an unclosed string, a valid object with text after
    // it, and a number that runs into a letter.
    const QString inputs[] = {
        QStringLiteral("cardNumber=") + secret,
        QStringLiteral(R"({"cardNumber":")") + secret,               // cut short
        QStringLiteral(R"({"cvv":"123"} )") + secret,                 // trailing text
        QStringLiteral(R"({"x":)") + secret + QStringLiteral("x}"), // the parser stops on it
    };
    for (const QString &input : inputs) {
        SCOPED_TRACE(input.toStdString());
        QString logged;
        QStringList messages;
        {
            // Captures only while it lives, so the messages are copied out before the block ends
            // and the checks run after it.
            const LogCapture log;
            logged = StringUtils::getMaskedJson(input);
            messages = log.lines();
        }

        // Looks for the first four digits rather than the whole number, so a partly quoted input
        // fails too.
        EXPECT_FALSE(logged.contains(QStringLiteral("4111"))) << logged.toStdString();
        // The length is what remains to identify the input: the first one has 11 + 16 = 27
        // characters, so 27 must appear.
        EXPECT_TRUE(logged.contains(QString::number(input.size()))) << logged.toStdString();
        // A failed parse has to log something; with an empty list the loop below would pass
        // without checking anything.
        ASSERT_FALSE(messages.isEmpty());
        for (const QString &message : messages)
            EXPECT_FALSE(message.contains(QStringLiteral("4111"))) << message.toStdString();
    }
}

} // namespace
