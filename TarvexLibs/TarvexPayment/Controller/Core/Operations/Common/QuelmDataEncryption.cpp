/*
 * Turns a card's non-empty sensitive fields into hex ciphertexts, keyed by field name. process()
 * collects the fields and passes each through encryptValue(), which uses the key kept at
 * construction.
 */
#include "TarvexPayment/Controller/Core/Operations/Common/QuelmDataEncryption.h"

#include "TarvexCommon/Models/CardData.h"
#include "TarvexEncryptionHelper/EncryptionHelper.h"

#include <string_view>

namespace tarvex {

QuelmDataEncryption::QuelmDataEncryption(const QByteArray &key) : m_key(key) {}

QuelmDataEncryption::~QuelmDataEncryption() = default;

QMap<QString, QString> QuelmDataEncryption::process(const Models::CardData &card)
{
    QMap<QString, QString> encrypted;
    if (m_key.isEmpty())
        return encrypted;

    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("track1"), card.track1()}, {QStringLiteral("track2"), card.track2()},
        {QStringLiteral("cvv"), card.cvv},        {QStringLiteral("pan"), card.pan},
        {QStringLiteral("emvTags"), card.emvTags},
    };
    for (const auto &[name, value] : fields) {
        // A missing name tells the caller that the card had no such value; putCancelCardFields
        // relies on this for its fallback.
        if (!value.isEmpty())
            encrypted.insert(name, encryptValue(value));
    }
    return encrypted;
}

QString QuelmDataEncryption::encryptValue(const QString &text) const
{
    // The views below only borrow these bytes, so the UTF-8 copy has to be a named local that
    // outlives the encryption call.
    const QByteArray data = text.toUtf8();
    const EncryptionHelper helper;
    const std::string cipher = helper.encryptyPKCS1(std::string_view(data.constData(), std::size_t(data.size())),
                                                    std::string_view(m_key.constData(), std::size_t(m_key.size())));
    return QString::fromStdString(helper.toHex(cipher));
}

} // namespace tarvex
