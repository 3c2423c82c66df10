#include "TarvexPayment/Controller/Core/Operations/TransactionMac.h"

#include "TarvexPayment/Model/DataContracts/Gateway/ChargeRequest.h"

#include "TarvexCommon/Json/JsonWordTable.h"

#include <crypt.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace tarvex {

QString TransactionMac::text(const GatewayDataContracts::Transaction &transaction)
{
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(transaction.amount)
        .arg(Json::wordText(Json::paymentTypeWords(), transaction.paymentType))
        .arg(transaction.installmentNumber)
        .arg(Json::wordText(Json::installmentTypeWords(), transaction.installmentType))
        .arg(transaction.card.cardNumber.right(4));
}

QString TransactionMac::compute(const GatewayDataContracts::Transaction &transaction)
{
    return bcrypt(text(transaction), 12);
}

QString TransactionMac::bcrypt(const QString &text, int cost)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    // No random bytes given: libxcrypt takes them from the system's random source.
    if (crypt_gensalt_rn("$2a$", static_cast<unsigned long>(cost), nullptr, 0, salt, sizeof salt) == nullptr)
        throw std::runtime_error("bcrypt: can not generate salt");

    // The work area is large; keep it off the stack and wipe it afterwards.
    auto work = std::make_unique<crypt_data>();
    const QByteArray phrase = text.toUtf8();
    const char *hash = crypt_rn(phrase.constData(), salt, work.get(), sizeof(crypt_data));
    // A failed hash is null or a text starting with '*', never a usable MAC.
    const bool failed = hash == nullptr || hash[0] == '*' || std::strncmp(hash, "$2a$", 4) != 0;
    const QString result = failed ? QString() : QString::fromLatin1(hash);
    explicit_bzero(work.get(), sizeof(crypt_data));
    if (failed)
        throw std::runtime_error("bcrypt: can not generate hash");
    return result;
}

} // namespace tarvex
