#include "TarvexPayment/Controller/Core/Operations/Common/NsuText.h"

namespace tarvex {

std::optional<QString> NsuText::padded(const QString &nsu)
{
    if (nsu.isEmpty() || nsu.size() > kLength)
        return std::nullopt;
    for (const QChar c : nsu) {
        // Only ASCII digits: QChar::isDigit would also take other scripts' digits.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return nsu.rightJustified(kLength, u'0');
}

QString NsuText::ruleDescription()
{
    return QStringLiteral("NSU inválido: informe de 1 a 9 dígitos");
}

} // namespace tarvex
