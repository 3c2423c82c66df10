/*
 * Fills a table record from text and renders it back, refusing to emit a malformed one. parse()
 * keeps the text length, and serialize() checks that length first, then the field sizes, before
 * the base class renders.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/CapkTableRecord.h"

#include "TarvexCommon/Errors/Exception.h"

namespace tarvex {

namespace {

constexpr int kRecordRefused = -1996;

} // namespace

CapkTableRecord::CapkTableRecord()
{
    setTAB_LEN(QStringLiteral("611"));
    setTAB_ID(QStringLiteral("2"));
}

bool CapkTableRecord::parse(const QString &text)
{
    m_parsedLength = text.size();
    return AbstractAbecsCommand::parse(text) && text.size() == kLength;
}

QByteArray CapkTableRecord::serialize()
{
    // A record filled through its setters keeps -1 and skips this check; a text of 610 characters
    // stops here.
    if (m_parsedLength >= 0 && m_parsedLength != kLength) {
        throw Exception(Exception::CODE(kRecordRefused),
                        QStringLiteral("CAPK record refused, the text has %1 characters, not %2")
                            .arg(m_parsedLength)
                            .arg(kLength));
    }
    const QString oversized = oversizedField();
    if (!oversized.isEmpty()) {
        throw Exception(Exception::CODE(kRecordRefused),
                        QStringLiteral("CAPK record refused, %1").arg(oversized));
    }
    return AbstractAbecsCommand::serialize();
}

} // namespace tarvex
