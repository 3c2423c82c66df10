/*
 * Builds PIN pad prompts, sends them and turns the answers into values or exceptions.
 * getNaturalClearData() is a numeric layer over getTextualClearData(), and
 * showApplicationSelection() is a layer over getMenuSelection(), so both inherit the status and
 * range checks below them. getCvv() talks to the device directly, because an optional code turns a
 * cancel into a second question instead of a failure. No state is kept between calls; the caller
 * supplies the device each time.
 */
#include "TarvexPayment/Controller/Core/Operations/Common/SharedOperationFunctions.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <array>
#include <utility>

namespace tarvex {

namespace {

// [[noreturn]] matters to the callers: in getCvv() it is what keeps the cancel case of the switch
// from running on into the default.
[[noreturn]] void throwCancelled()
{
    throw AbecsResult(AbecsResult::ST_CANCEL);
}

// Guards toULongLong(), which alone would also accept a sign, as in "+12". The empty test is
// needed because all_of is true for an empty text.
bool allDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// The prompt first takes the defaults of its message index, then each member set in the request
// replaces its counterpart. An empty title or description counts as not set, so a caller cannot
// use one to blank out the default.
QString SharedOperationFunctions::getTextualClearData(IPaymentDevice &device, const getTextualClearDataRequest &request)
{
    const GetClearDataMessageIndex::CODE index = request.messageIndex;
    GetClearDataRequest prompt;
    prompt.code = index;
    prompt.minSize = GetClearDataMessageIndex::minSize(index);
    prompt.maxSize = GetClearDataMessageIndex::maxSize(index);
    prompt.alphaNumEnabled = GetClearDataMessageIndex::alphaNumEnabled(index);
    prompt.description = GetClearDataMessageIndex::description(index);
    prompt.title = GetClearDataMessageIndex::title(index);
    // This tests whether a limit was given, not whether it is zero, so a minimum of 0 does replace
    // the default.
    if (request.minSize)
        prompt.minSize = request.minSize;
    if (request.maxSize)
        prompt.maxSize = request.maxSize;
    if (request.timeout)
        prompt.timeout = request.timeout;
    if (request.alphaNumEnabled)
        prompt.alphaNumEnabled = *request.alphaNumEnabled;
    if (!request.description.isEmpty())
        prompt.description = request.description;
    if (!request.title.isEmpty())
        prompt.title = request.title;

    // The prompt is named, never what was typed into it.
    qDebug() << "== getTextualClearData, prompt" << int(index);
    const GetClearDataResponse answer = device.getClearData(prompt);
    if (answer.result.code != AbecsResult::ST_OK)
        throw answer.result;

    const qsizetype length = answer.clearData.size();
    // The answer is measured again here against the limits that were sent, both inclusive. With 1
    // and 2, as for the expiry month, lengths 1 and 2 pass while 0 and 3 throw. A limit that is
    // still unset is not checked.
    if ((prompt.minSize && length < *prompt.minSize) || (prompt.maxSize && length > *prompt.maxSize)) {
        qDebug() << "== getTextualClearData, prompt" << int(index) << "answered with" << length
                 << "characters, outside the limits";
        throwCancelled();
    }
    return answer.clearData;
}

std::optional<quint64> SharedOperationFunctions::getNaturalClearData(IPaymentDevice &device,
                                                                     GetClearDataMessageIndex::CODE index,
                                                                     std::optional<quint8> minSize,
                                                                     std::optional<quint8> maxSize,
                                                                     std::optional<quint8> timeout,
                                                                     const QString &description, const QString &title)
{
    getTextualClearDataRequest request;
    request.messageIndex = index;
    request.minSize = minSize;
    request.maxSize = maxSize;
    request.timeout = timeout;
    request.alphaNumEnabled = false;
    request.description = description;
    request.title = title;
    const QString text = getTextualClearData(device, request);

    // Looks at the caller's minimum only. If the index has a non-zero default minimum,
    // getTextualClearData() has already thrown for an empty text.
    if ((!minSize || *minSize == 0) && text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // One flag covers both refusals: "12a" never reaches the conversion and leaves ok false, and
    // 18446744073709551616, one above the 64-bit maximum, makes the conversion set it to false.
    const quint64 value = allDigits(text) ? text.toULongLong(&ok, 10) : 0;
    if (!ok)
        throwCancelled();
    return value;
}

int SharedOperationFunctions::getMenuSelection(IPaymentDevice &device, const QString &title,
                                               const QStringList &options, std::optional<quint8> timeout,
                                               bool forceCallback)
{
    // Refused before anything is sent to the device. showApplicationSelection() depends on this
    // when none of its types is allowed, since its option list is then empty.
    if (title.isEmpty() || options.isEmpty())
        throw Exception(Exception::CODE(-1968), QStringLiteral("Title or option list cannot be empty!"));

    GetMenuSelectionRequest menu;
    menu.title = title;
    menu.options = options;
    menu.timeout = timeout;
    menu.forceCallback = forceCallback;
    const GetMenuSelectionResponse answer = device.getMenuSelection(menu);
    if (answer.result.code != AbecsResult::ST_OK)
        throw answer.result;
    // Positions count from 1: with three options, 1 to 3 pass and 0 or 4 throws. Callers can
    // therefore index their own list with the result less one.
    if (answer.selectedIndex < 1 || answer.selectedIndex > options.size())
        throwCancelled();
    return answer.selectedIndex;
}

void SharedOperationFunctions::getCvv(IPaymentDevice &device, bool cvvOptional, QString &cvv,
                                      CvvMissingReason::CODE &reason, std::optional<quint8> maxSize)
{
    const auto index = GetClearDataMessageIndex::CVV;
    GetClearDataRequest prompt;
    prompt.code = index;
    prompt.title = GetClearDataMessageIndex::title(index);
    prompt.description = GetClearDataMessageIndex::description(index);
    prompt.alphaNumEnabled = GetClearDataMessageIndex::alphaNumEnabled(index);
    prompt.maxSize = maxSize ? maxSize : GetClearDataMessageIndex::maxSize(index);
    // A minimum of 0 lets the cardholder confirm an empty entry, which is how an optional code is
    // declined without cancelling.
    prompt.minSize = cvvOptional ? std::optional<quint8>(0) : GetClearDataMessageIndex::minSize(index);

    const GetClearDataResponse answer = device.getClearData(prompt);
    cvv = answer.clearData;
    const int status = answer.result.code;

    if (!cvvOptional) {
        if (status != AbecsResult::ST_OK)
            throw answer.result;
        if (cvv.isEmpty())
            throwCancelled();
        return;
    }

    if (status == AbecsResult::ST_CANCEL || cvv.isEmpty()) {
        // No code given: whatever was half-typed before a cancel is not a code to send.
        cvv.clear();
        GetMenuSelectionRequest menu;
        menu.title = QStringLiteral("CÓD. SEGURANÇA:");
        menu.options = {QStringLiteral("ILEGÍVEL"), QStringLiteral("NÃO POSSUI")};
        const GetMenuSelectionResponse choice = device.getMenuSelection(menu);
        // Only the position decides here: 1 and 2 match the order of menu.options above, so
        // reordering the texts means reordering these cases.
        switch (choice.selectedIndex) {
        case 1:
            reason = CvvMissingReason::UNREADABLE;
            break;
        case 2:
            reason = CvvMissingReason::NONEXISTENT;
            break;
        case 0:
        case -1:
            throwCancelled();
        default:
            reason = CvvMissingReason::NONE;
            break;
        }
        return;
    }
    // Reached only when something was typed and not cancelled; reason then keeps the value the
    // caller passed in.
    if (status != AbecsResult::ST_OK)
        throw answer.result;
}

// Walks the fixed table instead of allowedTypes, so the caller's order has no effect, a type
// listed twice is offered once, and a type outside the table is not offered.
PaymentType::CODE SharedOperationFunctions::showApplicationSelection(IPaymentDevice &device,
                                                                     const QList<PaymentType::CODE> &allowedTypes)
{
    static constexpr std::array<std::pair<PaymentType::CODE, const char *>, 3> applications{{
        {PaymentType::CREDIT, QT_TRANSLATE_NOOP("SharedOperationFunctions", "CREDITO")},
        {PaymentType::DEBIT, QT_TRANSLATE_NOOP("SharedOperationFunctions", "DEBITO")},
        {PaymentType::VOUCHER, QT_TRANSLATE_NOOP("SharedOperationFunctions", "VOUCHER")},
    }};

    // Both lists grow together, so a position in the menu texts names the type at the same
    // position in offered.
    QList<PaymentType::CODE> offered;
    QStringList texts;
    for (const auto &[type, text] : applications) {
        if (allowedTypes.contains(type)) {
            offered.append(type);
            texts.append(QCoreApplication::translate("SharedOperationFunctions", text));
        }
    }
    const int chosen = getMenuSelection(device, QCoreApplication::translate("SharedOperationFunctions", "SELECIONE:"),
                                        texts, quint8(30), false);
    // With credit and voucher allowed, the second choice reads offered.at(1), which is VOUCHER.
    // The index is in range because getMenuSelection() has already refused anything outside the
    // list.
    return offered.at(chosen - 1);
}

} // namespace tarvex
