#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandRequest.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandResponse.h"

#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvex {

// GCD: one of the PIN pad's stored prompts; the cardholder's answer comes back in clear.
// TLV form only. The host reads the same object when the PIN pad cannot ask, so it also
// carries the texts and the letters flag that only the host uses.
class TARVEXPAYMENT_EXPORT GetClearDataRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    GetClearDataMessageIndex::CODE code = GetClearDataMessageIndex::UNDEFINED;
    std::optional<quint8> minSize;
    std::optional<quint8> maxSize;
    std::optional<quint8> timeout; // seconds
    bool alphaNumEnabled = false;
    QString description;
    QString title;
};

class TARVEXPAYMENT_EXPORT GetClearDataResponse : public BaseCommandResponse
{
public:
    GetClearDataResponse &fromRawResponse(const QByteArray &raw) override;

    QString clearData;
};

// MNU: a title and a list of options; the PIN pad answers with the chosen one. TLV form only.
class TARVEXPAYMENT_EXPORT GetMenuSelectionRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    QString title;
    QStringList options;
    std::optional<quint8> timeout; // seconds
    bool forceCallback = false;    // ask the host instead of the PIN pad
};

class TARVEXPAYMENT_EXPORT GetMenuSelectionResponse : public BaseCommandResponse
{
public:
    // With status 0 the reply must name an option by its 1-based number; a reply that does
    // not is no valid reply (-1) and `selectedIndex` keeps its value.
    GetMenuSelectionResponse &fromRawResponse(const QByteArray &raw) override;

    // A menu the host was asked to answer: no answer is an unsupported menu, -1 the host's
    // cancel, anything else the chosen option.
    static GetMenuSelectionResponse fromHostAnswer(std::optional<int> answer);

    int selectedIndex = -1;
};

} // namespace tarvex
