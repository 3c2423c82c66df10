#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsTag.h"
#include "TarvexPayment/tarvexpayment_export.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace tarvex {

// Builder and parser of the TLV form of ABECS commands and replies.
//
// Command: id (3 bytes), length of the items (3 decimal digits), items. Reply: id, status
// (3 decimal digits), length, items. Each item is a 2-byte tag, a 2-byte value length (both
// most significant byte first) and the value. Items are rendered in ascending tag order; a
// tag may hold several values, each one item. A parsed reply keeps its status under tag 0.
class TARVEXPAYMENT_EXPORT TLVCommand
{
public:
    explicit TLVCommand(const QString &commandId = QString());

    QString commandId() const;

    // The values under the tag in order; one empty value when the tag is absent, so that
    // the first value can always be read.
    QList<QByteArray> getTag(AbecsTag tag) const;
    void setTag(AbecsTag tag, const QList<QByteArray> &values);
    void appendTag(AbecsTag tag, const QByteArray &value);
    void appendTag(AbecsTag tag, const QList<QByteArray> &values);
    void appendTag(AbecsTag tag, int value);
    // One value made of the listed tag numbers, each as its hexadecimal digits turned into
    // bytes without a leading zero byte (0x001E gives 1E, 0x8003 gives 80 03).
    void appendTag(AbecsTag tag, const QList<AbecsTag> &tags);

    // The wire bytes. With `masked`, values are replaced by their log-safe text (the
    // length bytes still give the real sizes): for logs only.
    QByteArray serialize(bool masked = false) const;

    // Adds the items of `raw`. With `withCommandId` the first three bytes are taken as the
    // command id of a request (no status follows); otherwise they are skipped and the next
    // three are the reply status, kept under tag 0: its decimal value when they are exactly
    // three digits, -1 when they are not (a reply too short to hold its status included).
    // With `masked`, the stored values are the log-safe texts.
    void parse(const QByteArray &raw, bool withCommandId = false, bool masked = false);

    // The first value under tag 0 as a number; -1 when there is none or it is not a number.
    int status() const;

    // The log-safe text of one value: key material, data to encrypt, typed data, card
    // numbers, tracks, names, expiry dates and EMV data never appear in clear.
    static QString maskedValue(AbecsTag tag, const QByteArray &value);

    // What may be logged of a rendered command: id, size and tag numbers, never values.
    QString describe() const;

private:
    QString m_commandId;
    QMap<AbecsTag, QList<QByteArray>> m_tags;
};

} // namespace tarvex
