#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarvex {

// Text helpers shared by every library: the PIN pad's 2 x 16 screen layout, amount and CNPJ
// formatting, and the masking that keeps card secrets out of logs and stored records.
// Stateless; every function may be called from any thread.
class TARVEXCOMMON_EXPORT StringUtils
{
public:
    // Lays a text out as centred 16-column lines for the PIN pad (lines joined without
    // separators; a one-line text gives 16 characters, two lines 32).
    static QString fitPinpadDisplay(const QString &text);
    // Pads the text with spaces to the width, an odd extra space going to the right. An empty
    // text, or one at least as long as the width, is returned unchanged.
    static QString centerText(const QString &text, int width);
    // Turns a PIN-pad text back into operator lines, without the centring spaces.
    static QString fromDisplayMessage(QString text);

    // The amount (in cents) as Brazilian currency text.
    static QString getCurrencyFormated(qint64 amountInCents);
    // "12345678000190" -> "12.345.678/0001-90"; any other length gives a null text.
    static QString getFormatedCNPJ(const QString &cnpj);

    // A card number for logs and stored records: at most its first 6 and last 4 characters stay
    // readable, and a number of 10 characters or fewer keeps only its last 4 (none at all when it
    // has 4 or fewer), so a short number is never shown whole.
    static QString maskPAN(const QString &pan);
    // Keeps the first prefixLength and last suffixLength characters and replaces the rest with
    // '*'; a text too short to keep both is masked whole.
    static QString maskStr(const QString &text, int prefixLength, int suffixLength);
    // Whether two card numbers (clear or already masked) share the 6 + 4 characters a masked
    // number keeps.
    static bool compareMaskedPAN(const QString &pan1, const QString &pan2);

    // The value of an EMV tag for a log: track 2 equivalent (57) and the track discretionary
    // data (9F1F, 9F20) become one '*' per character; the application PAN (5A) is masked like
    // any card number.
    static QString getMaskedEmvTags(int tag, const QString &value);
    // Typed data for a log: a CVV is masked whole and a card number through maskPAN.
    static QString getMaskedClearData(int messageIndex, const QString &text);
    // One ABECS TLV field's raw value as log text, masked by tag.
    static QString getMaskedAbecsTags(int tagId, const QByteArray &value);

    // The keys whose values getMaskedJson always masks.
    static QStringList defaultMaskedJsonKeys();
    // A JSON body for a log: everything held under a sensitive key (the default keys plus
    // extraKeys, compared case-sensitively) is masked, whatever its JSON type. A text that is
    // not valid JSON, or nested deeper than JsonBounds::document() allows, is never returned; a
    // placeholder stating its length stands in for it.
    static QString getMaskedJson(const QString &json, const QStringList &extraKeys = {});
};

} // namespace tarvex
