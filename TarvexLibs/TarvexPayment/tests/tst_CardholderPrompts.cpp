// The cardholder's prompts on the PIN pad (typed values, numbers, menus, the security code and
// the credit/debit/voucher choice), the typed-card and stripe mix-ins built on them, and the
// EBCDIC table.

#include "RecordingPaymentDevice.h"
#include "StepTestSupport.h"

#include "TarvexPayment/Controller/Core/Operations/Common/EncodingHelper.h"
#include "TarvexPayment/Controller/Core/Operations/Common/MagnecticStripeHandlerBase.h"
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"
#include "TarvexPayment/Controller/Core/Operations/Common/TypedHandlerBase.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

using namespace tarvex;
using tarvex::test::RecordingPaymentDevice;
using tarvex::test::thrownCode;

namespace {

using Prompt = SharedOperationFunctions::getTextualClearDataRequest;
// This code stands for more than the cancel key: an answer that breaks the limits of its prompt,
// or a menu choice outside the options, is thrown as the same code.
constexpr int kCancel = AbecsResult::ST_CANCEL;

// One typed prompt with the PIN pad's answer. `status` is what the PIN pad reports and
// `expectedCode` what the function throws, and the two differ when the PIN pad accepted a text
// that breaks the limits.
struct TextCase
{
    const char *name;
    Prompt prompt;
    QString answer;
    int status;
    int expectedCode; // 0: returns the answer
    // An empty value means that the request carries no limit at all, which is not the same as a
    // limit of 0.
    std::optional<quint8> sentMin;
    std::optional<quint8> sentMax;
};

// Sets just the index and the limits. Title, description, timeout and letters stay unset, so what
// reaches the device for them comes from the index's defaults.
Prompt prompt(GetClearDataMessageIndex::CODE index, std::optional<quint8> min = {}, std::optional<quint8> max = {})
{
    Prompt p;
    p.messageIndex = index;
    p.minSize = min;
    p.maxSize = max;
    return p;
}

TEST(CardholderPromptsText, LimitsDefaultsAndRefusals)
{
    // The limits are checked again after the PIN pad has answered. In the second row it reports
    // success for 12345, but the caller's maximum is 4, so the text is refused. The minimum of 3
    // in that row still comes from the index, as each limit is replaced on its own.
    const TextCase cases[] = {
        {"index defaults apply", prompt(GetClearDataMessageIndex::CVV), "123", 0, 0, 3, 4},
        {"caller's maximum holds although the PIN pad accepted more",
         prompt(GetClearDataMessageIndex::CVV, {}, 4), "12345", 0, kCancel, 3, 4},
        {"shorter than the minimum", prompt(GetClearDataMessageIndex::CARD_NUMBER, 10, 19), "411111111", 0,
         kCancel, 10, 19},
        {"PIN pad's refusal comes back as its status", prompt(GetClearDataMessageIndex::CVV), "", 12, 12, 3, 4},
        {"prompt without limits takes anything", prompt(GetClearDataMessageIndex::ARBITRARY_TEXT), "", 0, 0, {}, {}},
        {"caller's limits replace the defaults", prompt(GetClearDataMessageIndex::CARD_NUMBER, 12, 13), "12345678901",
         0, kCancel, 12, 13},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPaymentDevice device;
        device.queueClearData(c.answer, AbecsResult::CODE(c.status));
        QString got;
        const int code = thrownCode([&] { got = SharedOperationFunctions::getTextualClearData(device, c.prompt); });
        EXPECT_EQ(code, c.expectedCode);
        // `got` is compared only on success, because a throw leaves it as the empty string it
        // started with.
        if (c.expectedCode == 0)
            EXPECT_EQ(got, c.answer);
        // A refused answer is not asked again inside the function: there is one request in all
        // rows, and whether to repeat the prompt is left to the caller.
        ASSERT_EQ(device.clearDataRequests.size(), 1u);
        EXPECT_EQ(device.clearDataRequests[0].minSize, c.sentMin);
        EXPECT_EQ(device.clearDataRequests[0].maxSize, c.sentMax);
        EXPECT_FALSE(device.clearDataRequests[0].timeout.has_value());
    }
}

TEST(CardholderPromptsText, TextsAndFlagsFromIndexUnlessGiven)
{
    RecordingPaymentDevice device;
    device.queueClearData(QStringLiteral("12"));
    // Letters come back although the prompt switches them off below. The flag is passed on to the
    // PIN pad but does not filter the answer, and this index has no limits that four characters
    // could break.
    device.queueClearData(QStringLiteral("AB12"));
    SharedOperationFunctions::getTextualClearData(device, prompt(GetClearDataMessageIndex::MONTH));
    Prompt custom = prompt(GetClearDataMessageIndex::ARBITRARY_TEXT);
    custom.title = QStringLiteral("PLACA");
    custom.description = QStringLiteral("Placa do veículo");
    custom.timeout = 30;
    // An explicit false has to be told apart from a flag that was not given, since the index's own
    // default here is true.
    custom.alphaNumEnabled = false;
    SharedOperationFunctions::getTextualClearData(device, custom);

    ASSERT_EQ(device.clearDataRequests.size(), 2u);
    const GetClearDataRequest &month = device.clearDataRequests[0];
    EXPECT_EQ(month.code, GetClearDataMessageIndex::MONTH);
    EXPECT_EQ(month.title, QStringLiteral("MÊS DE EXPIRAÇÃO"));
    EXPECT_EQ(month.description, QStringLiteral("Digite o mês (MM)"));
    EXPECT_FALSE(month.alphaNumEnabled);
    const GetClearDataRequest &given = device.clearDataRequests[1];
    EXPECT_EQ(given.title, QStringLiteral("PLACA"));
    EXPECT_EQ(given.description, QStringLiteral("Placa do veículo"));
    EXPECT_EQ(given.timeout, std::optional<quint8>(30));
    EXPECT_FALSE(given.alphaNumEnabled); // the index's default (letters) replaced
}

TEST(CardholderPromptsNumber, EmptyNumbersAndLetters)
{
    // `expected` is optional because an empty entry is a valid result of its own: no number, which
    // must not be confused with a typed 0.
    struct Case
    {
        const char *name;
        std::optional<quint8> min;
        QString answer;
        std::optional<quint64> expected;
        int expectedCode;
    };
    // The entry must consist of digits alone, so the sign and the blank are refused even though
    // many number parsers accept them. The last two rows lie on either side of the 64-bit limit:
    // 18446744073709551615 still fits, and one more is refused instead of wrapping round to 0.
    const Case cases[] = {
        {"no minimum, empty entry", {}, "", std::nullopt, 0},
        {"minimum 0, empty entry", 0, "", std::nullopt, 0},
        {"minimum 1, empty entry", 1, "", std::nullopt, kCancel},
        {"leading zeros dropped", {}, "0042", 42, 0},
        {"letters", {}, "12a4", std::nullopt, kCancel},
        {"a sign is no digit", {}, "+12", std::nullopt, kCancel},
        {"spaces are no digits", {}, " 12", std::nullopt, kCancel},
        {"largest 64-bit number", {}, "18446744073709551615", 18446744073709551615ull, 0},
        {"beyond 64 bits", {}, "18446744073709551616", std::nullopt, kCancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPaymentDevice device;
        device.queueClearData(c.answer);
        std::optional<quint64> got;
        const int code = thrownCode([&] {
            got = SharedOperationFunctions::getNaturalClearData(device, GetClearDataMessageIndex::ARBITRARY_NUMBER,
                                                                c.min);
        });
        EXPECT_EQ(code, c.expectedCode);
        // For rows that throw, the expected number is just a filler and is not looked at.
        if (code == 0)
            EXPECT_EQ(got, c.expected);
        ASSERT_EQ(device.clearDataRequests.size(), 1u);
        // Letters are switched off on the PIN pad as well, so the check of the digits in the
        // answer is a second barrier.
        EXPECT_FALSE(device.clearDataRequests[0].alphaNumEnabled);
    }
}

TEST(CardholderPromptsMenu, ChoiceMustNameAnOption)
{
    struct Case
    {
        int selected;
        int status;
        // Choices and codes share one field by their sign: 3 means that the third option was
        // returned, -13 that code 13 was thrown.
        int expected; // > 0: the choice; otherwise the thrown code
    };
    // Choices count from 1 and there are three options, so 0, 4 and -1 are refused although the
    // PIN pad reported success. In the last two rows choice 2 would be valid, but the status is
    // bad, and the status wins.
    const Case cases[] = {{1, 0, 1}, {3, 0, 3}, {0, 0, -kCancel}, {4, 0, -kCancel}, {-1, 0, -kCancel},
                          {2, 13, -13}, {2, 12, -12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << " status " << c.status);
        RecordingPaymentDevice device;
        device.queueMenu(c.selected, AbecsResult::CODE(c.status));
        int got = 0;
        const int code = thrownCode([&] {
            got = SharedOperationFunctions::getMenuSelection(device, QStringLiteral("TÍTULO"),
                                                             {QStringLiteral("A"), QStringLiteral("B"),
                                                              QStringLiteral("C")},
                                                             quint8(15), true);
        });
        // Turns the outcome into the signed form of the table: a thrown 13 becomes -13, and
        // without a throw the choice itself is compared.
        EXPECT_EQ(code ? -code : got, c.expected);
        ASSERT_EQ(device.menuRequests.size(), 1u);
        EXPECT_EQ(device.menuRequests[0].timeout, std::optional<quint8>(15));
        EXPECT_TRUE(device.menuRequests[0].forceCallback);
    }
}

TEST(CardholderPromptsMenu, EmptyTitleOrOptionsRefusedBeforeThePinPad)
{
    RecordingPaymentDevice device;
    const auto error = tarvex::test::thrown<Exception>([&] {
        SharedOperationFunctions::getMenuSelection(device, QString(), {QStringLiteral("A")}, {}, false);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1968);
    EXPECT_EQ(error->description(), QStringLiteral("Title or option list cannot be empty!"));
    EXPECT_EQ(thrownCode([&] { SharedOperationFunctions::getMenuSelection(device, QStringLiteral("T"), {}, {}, false); }),
              -1968);
    // Both refusals must happen before any menu command is sent, so a wrong call does not disturb
    // what the cardholder sees.
    EXPECT_EQ(device.count(QStringLiteral("MNU")), 0);
}

// A mandatory code ends in digits or in an exception. An optional one has a third way out: when
// nothing usable was typed, a menu asks for the reason and the call succeeds with an empty code.
TEST(CardholderPromptsCvv, MandatoryAndOptionalPaths)
{
    struct Case
    {
        const char *name;
        bool optional;
        QString typed;
        int status;
        // Also says whether the menu is expected. Rows without a value must not open it, which is
        // checked against the number of menu requests below.
        std::optional<int> menuChoice; // queued when set
        int expectedCode;
        QString expectedCvv;
        CvvMissingReason::CODE expectedReason;
    };
    // Starting from a value that the menu does not produce shows whether the function wrote to the
    // reason. It stays as it was when a code was typed and when the call fails before a reason is
    // chosen.
    const auto untouched = CvvMissingReason::NOT_REQUESTED; // the reason's value before the call
    // With an optional code, a cancel leads to the menu even after digits were typed, and those
    // digits are dropped: 12 with status 13 ends as an empty code. A timeout leads there only with
    // nothing typed, while 12 with status 12 is thrown as 12. In the menu, -1 and 0 cancel, but 3
    // is accepted and gives the reason NONE.
    const Case cases[] = {
        {"mandatory, typed", false, "123", 0, {}, 0, "123", untouched},
        {"mandatory, confirmed empty", false, "", 0, {}, kCancel, "", untouched},
        {"mandatory, cancelled", false, "", 13, {}, kCancel, "", untouched},
        {"mandatory, timed out", false, "", 12, {}, 12, "", untouched},
        {"optional, typed", true, "1234", 0, {}, 0, "1234", untouched},
        {"optional, cancelled then none", true, "", 13, 2, 0, "", CvvMissingReason::NONEXISTENT},
        {"optional, empty then unreadable", true, "", 0, 1, 0, "", CvvMissingReason::UNREADABLE},
        {"optional, timed out with nothing typed", true, "", 12, 2, 0, "", CvvMissingReason::NONEXISTENT},
        {"optional, cancelled with digits typed", true, "12", 13, 1, 0, "", CvvMissingReason::UNREADABLE},
        {"optional, reason menu left", true, "", 13, -1, kCancel, "", untouched},
        {"optional, reason menu answered 0", true, "", 13, 0, kCancel, "", untouched},
        {"optional, reason menu out of range", true, "", 13, 3, 0, "", CvvMissingReason::NONE},
        {"optional, typed but refused", true, "12", 12, {}, 12, "12", untouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPaymentDevice device;
        device.queueClearData(c.typed, AbecsResult::CODE(c.status));
        if (c.menuChoice)
            device.queueMenu(*c.menuChoice);
        QString cvv;
        CvvMissingReason::CODE reason = untouched;
        const int code = thrownCode([&] { SharedOperationFunctions::getCvv(device, c.optional, cvv, reason, {}); });
        EXPECT_EQ(code, c.expectedCode);
        // After a plain cancel the output values are not checked. After code 12 they are: the
        // typed text, empty or 12, is in `cvv` and the reason is unchanged.
        if (code == 0 || c.expectedCode == 12) {
            EXPECT_EQ(cvv, c.expectedCvv);
            EXPECT_EQ(reason, c.expectedReason);
        }
        ASSERT_EQ(device.clearDataRequests.size(), 1u);
        const GetClearDataRequest &sent = device.clearDataRequests[0];
        EXPECT_EQ(sent.code, GetClearDataMessageIndex::CVV);
        // An optional code needs the minimum 0, or the PIN pad could not confirm an empty entry.
        // The maximum of 4 is the index's default, since the caller gives none here.
        EXPECT_EQ(sent.minSize, std::optional<quint8>(c.optional ? 0 : 3));
        EXPECT_EQ(sent.maxSize, std::optional<quint8>(4));
        EXPECT_EQ(device.menuRequests.size(), c.menuChoice ? 1u : 0u);
        if (!device.menuRequests.empty()) {
            EXPECT_EQ(device.menuRequests[0].title, QStringLiteral("CÓD. SEGURANÇA:"));
            // The order carries the meaning, because the answer is a position: 1 is UNREADABLE and
            // 2 is NONEXISTENT. Swapping the texts would store the wrong reason.
            EXPECT_EQ(device.menuRequests[0].options,
                      QStringList({QStringLiteral("ILEGÍVEL"), QStringLiteral("NÃO POSSUI")}));
            EXPECT_FALSE(device.menuRequests[0].forceCallback);
            EXPECT_FALSE(device.menuRequests[0].timeout.has_value());
        }
    }
}

TEST(CardholderPromptsCvv, CallersMaximumLength)
{
    RecordingPaymentDevice device;
    device.queueClearData(QStringLiteral("123"));
    QString cvv;
    CvvMissingReason::CODE reason = CvvMissingReason::NONE;
    SharedOperationFunctions::getCvv(device, false, cvv, reason, quint8(3));
    // The caller's 3 replaces the default of 4, which is how a product's own code length reaches
    // the PIN pad.
    EXPECT_EQ(device.clearDataRequests[0].maxSize, std::optional<quint8>(3));
}

TEST(CardholderPromptsApplication, FixedOrderAmongAllowedTypes)
{
    RecordingPaymentDevice device;
    device.queueMenu(2);
    // The types are passed with voucher first, but the menu lists credit before voucher. Answer 2
    // must therefore be mapped through the list that was shown, not through the caller's order,
    // and gives VOUCHER.
    EXPECT_EQ(SharedOperationFunctions::showApplicationSelection(device, {PaymentType::VOUCHER, PaymentType::CREDIT}),
              PaymentType::VOUCHER);
    ASSERT_EQ(device.menuRequests.size(), 1u);
    EXPECT_EQ(device.menuRequests[0].title, QStringLiteral("SELECIONE:"));
    EXPECT_EQ(device.menuRequests[0].options, QStringList({QStringLiteral("CREDITO"), QStringLiteral("VOUCHER")}));
    EXPECT_EQ(device.menuRequests[0].timeout, std::optional<quint8>(30));
    EXPECT_FALSE(device.menuRequests[0].forceCallback);

    device.queueMenu(1);
    // A type given twice makes one option, and the menu is still shown when there is just one to
    // choose from.
    EXPECT_EQ(SharedOperationFunctions::showApplicationSelection(device, {PaymentType::DEBIT, PaymentType::DEBIT}),
              PaymentType::DEBIT);
    EXPECT_EQ(device.menuRequests[1].options, QStringList({QStringLiteral("DEBITO")}));

    // No types at all, or only a type that this menu does not offer, leaves no options. The result
    // is the same -1968 that an empty option list gives, and no menu answer is needed for it.
    EXPECT_EQ(thrownCode([&] { SharedOperationFunctions::showApplicationSelection(device, {}); }), -1968);
    EXPECT_EQ(thrownCode([&] { SharedOperationFunctions::showApplicationSelection(device, {PaymentType::PIX}); }),
              -1968);
}

TEST(CardholderPromptsLogs, TypedValuesNeverLogged)
{
    // Has to exist before the prompts run, as it is the log of these calls that is searched at the
    // end.
    tarvex::test::LogCapture log;
    RecordingPaymentDevice device;
    device.queueClearData(QStringLiteral("4111111111111111"));
    device.queueClearData(QStringLiteral("987"));
    device.queueClearData(QStringLiteral("97531"));
    SharedOperationFunctions::getTextualClearData(device, prompt(GetClearDataMessageIndex::CARD_NUMBER, 10, 19));
    QString cvv;
    CvvMissingReason::CODE reason = CvvMissingReason::NONE;
    SharedOperationFunctions::getCvv(device, false, cvv, reason, {});
    // Too long: refused, and the refusal does not show it either.
    EXPECT_EQ(thrownCode([&] {
                  // The five digits 97531 break the maximum of 4. A refusal is a likely place for
                  // the rejected value to slip into a message, so this path is covered too.
                  SharedOperationFunctions::getNaturalClearData(device, GetClearDataMessageIndex::ARBITRARY_NUMBER,
                                                                {}, quint8(4));
              }),
              kCancel);
    EXPECT_FALSE(log.contains(QStringLiteral("4111111111111111")));
    // Looks for the first six digits as well as the whole number, so a number that is logged
    // shortened or partly masked is also found.
    EXPECT_FALSE(log.contains(QStringLiteral("411111")));
    EXPECT_FALSE(log.contains(QStringLiteral("987")));
    EXPECT_FALSE(log.contains(QStringLiteral("97531")));
}

// ---- Mix-ins ----------------------------------------------------------------------------------

TEST(CardholderPromptsStripeMixin, LastFourDigitsCompareAsNumbers)
{
    struct Case
    {
        QString pan;
        QString typed;
        int expectedCode;
    };
    // The digits are compared by value: 0012 typed against a number ending in 0012 is 12 on both
    // sides. For the same reason the two-digit number 12 matches 0012. Three digits do not get as
    // far as the comparison, because the prompt wants exactly four.
    const Case cases[] = {
        {"4111111111111234", "1234", 0},
        {"4111111111111234", "1235", -1967},
        {"4111111111110012", "0012", 0},
        {"12", "0012", 0}, // shorter than four: the whole number
        {"4111111111111234", "123", kCancel}, // the prompt's own length (4)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto device = std::make_shared<RecordingPaymentDevice>();
        device->queueClearData(c.typed);
        MagnecticStripeHandlerBase mixin(device);
        EXPECT_EQ(thrownCode([&] { mixin.checkLast4Digits(c.pan); }), c.expectedCode);
        // A mismatch throws after one prompt, with no second try inside the mix-in.
        ASSERT_EQ(device->clearDataRequests.size(), 1u);
        EXPECT_EQ(device->clearDataRequests[0].code, GetClearDataMessageIndex::LAST_FOUR_DIGITS);
    }
}

TEST(CardholderPromptsStripeMixin, WithoutPinPadEveryPromptFails)
{
    // Building the stripe mix-in without a device is allowed, and the error -2001 comes with the
    // first use. The typed mix-in is stricter and throws the same code from its constructor, as
    // checked further down.
    MagnecticStripeHandlerBase mixin(nullptr);
    QString cvv;
    CvvMissingReason::CODE reason = CvvMissingReason::NONE;
    EXPECT_EQ(thrownCode([&] { mixin.device(); }), -2001);
    EXPECT_EQ(thrownCode([&] { mixin.getCvv(false, cvv, reason, {}); }), -2001);
    EXPECT_EQ(thrownCode([&] { mixin.checkLast4Digits(QStringLiteral("1234")); }), -2001);
    EXPECT_EQ(Exception(Exception::CODE(-2001)).displayMessage(), StringUtils::fitPinpadDisplay("ERRO INESPERADO"));
}

// The sum runs from the right, doubles each second digit, takes 9 off results above 9, and must be
// a multiple of 10. For 79927398713 it is 70, so the number passes; with a last digit of 0 it is
// 67 and the number is refused.
TEST(CardholderPromptsTypedMixin, LuhnCheckDigit)
{
    auto device = std::make_shared<RecordingPaymentDevice>();
    TypedHandlerBase mixin(device);
    // An empty number passes, because its sum is 0. It is the minimum of 10 digits in
    // `getCardNumber()` that keeps an empty entry out, so this check does not replace the limits
    // of the prompt.
    const std::pair<const char *, int> cases[] = {
        {"4111111111111111", 0}, {"4111111111111112", -1961}, {"79927398713", 0}, {"79927398710", -1961},
        {"", 0},                 {"4111 1111", -1961},        {"0", 0},           {"5555555555554444", 0},
    };
    for (const auto &[pan, expected] : cases) {
        SCOPED_TRACE(pan);
        EXPECT_EQ(thrownCode([&] { mixin.checkPanWithLuhnAlgorithm(QString::fromLatin1(pan)); }), expected);
    }
    EXPECT_EQ(Exception(Exception::CODE(-1961)).displayMessage(), tarvex::test::pinpad(QStringLiteral("NÚMERO DO CARTÃO    INVÁLIDO")));
}

TEST(CardholderPromptsTypedMixin, PromptsAndLimits)
{
    auto device = std::make_shared<RecordingPaymentDevice>();
    TypedHandlerBase mixin(device);
    device->queueClearData(QStringLiteral("4111111111111111"));
    device->queueClearData(QStringLiteral("7"));
    device->queueClearData(QStringLiteral("31"));
    // Queued last, for the second call of `getCardNumber()`. It is one digit short of the minimum,
    // so that call throws, yet its request is recorded and makes the total four.
    device->queueClearData(QStringLiteral("411111111")); // nine digits
    EXPECT_EQ(mixin.getCardNumber(), QStringLiteral("4111111111111111"));
    // A month typed as one digit comes back as typed, without a leading zero, so a caller that
    // needs two digits has to pad it.
    EXPECT_EQ(mixin.getExpirationMonth(), QStringLiteral("7"));
    EXPECT_EQ(mixin.getExpirationYear(), QStringLiteral("31"));
    EXPECT_EQ(thrownCode([&] { mixin.getCardNumber(); }), kCancel);

    ASSERT_EQ(device->clearDataRequests.size(), 4u);
    // Compares one recorded request with its index and limits, and checks that no timeout was set.
    // The position follows the order of the calls above.
    const auto expect = [&](std::size_t i, GetClearDataMessageIndex::CODE index, quint8 min, quint8 max) {
        EXPECT_EQ(device->clearDataRequests[i].code, index);
        EXPECT_EQ(device->clearDataRequests[i].minSize, std::optional<quint8>(min));
        EXPECT_EQ(device->clearDataRequests[i].maxSize, std::optional<quint8>(max));
        EXPECT_FALSE(device->clearDataRequests[i].timeout.has_value());
    };
    expect(0, GetClearDataMessageIndex::CARD_NUMBER, 10, 19);
    expect(1, GetClearDataMessageIndex::MONTH, 1, 2);
    expect(2, GetClearDataMessageIndex::YEAR, 1, 2);
    EXPECT_EQ(mixin.getDevice(), device);
    EXPECT_EQ(thrownCode([] { TypedHandlerBase none(nullptr); }), -2001);
}

TEST(CardholderPromptsEncoding, CodePage500WithTheSystemsExceptions)
{
    // The text is turned byte for byte, so input and output can be read in pairs: A becomes C1, z
    // becomes A9, 0 and 9 become F0 and F9, the blank 40 and the bar 6A.
    EXPECT_EQ(EncodingHelper::ascii2ebcdic("Az09 |"), QByteArray::fromHex("C1A9F0F9406A"));
    // Several inputs share the output 1A, so the conversion cannot be undone. The expected bytes
    // are fixed one by one here, and replacing the table with a general converter could change
    // them.
    EXPECT_EQ(EncodingHelper::ascii2ebcdic(QByteArray::fromHex("0405060708090A")),
              QByteArray::fromHex("1A091A7F1A1A1A"));
    // 7F is still converted to a value of its own, while 80, C3 and FF, which lie outside ASCII,
    // all give 3F. The length stays the same, so nothing is dropped.
    EXPECT_EQ(EncodingHelper::ascii2ebcdic(QByteArray::fromHex("7F80C3FF")), QByteArray::fromHex("073F3F3F"));
    EXPECT_EQ(EncodingHelper::ascii2ebcdic(QByteArray()), QByteArray());
}

} // namespace
