/*
 * Puts four enumeration meta-objects into one QML module, so that QML code can use their values by
 * name.
 */
#include "QmlApplications/Apps/PaymentApp/PaymentEnums.h"

#include "TarvexCommon/Enums/InstallmentType.h"
#include "TarvexCommon/Enums/PayOperationTypeEnum.h"
#include "TarvexCommon/Enums/PaymentSubType.h"
#include "TarvexCommon/Enums/PaymentType.h"

#include <QtQml/qqml.h>

namespace tarvex {

void registerPaymentEnums()
{
    const char *module = "Tarvex.Enums";
    // QML reports this text as the error when a document tries to create one of the types as an
    // object; reading their values is unaffected.
    const QString why = QStringLiteral("an enumeration");
    qmlRegisterUncreatableMetaObject(PaymentType::staticMetaObject, module, 1, 0, "PaymentType", why);
    qmlRegisterUncreatableMetaObject(PaymentSubType::staticMetaObject, module, 1, 0, "PaymentSubType", why);
    qmlRegisterUncreatableMetaObject(PayOperationTypeEnum::staticMetaObject, module, 1, 0, "PayOperationType", why);
    qmlRegisterUncreatableMetaObject(InstallmentType::staticMetaObject, module, 1, 0, "InstallmentType", why);
}

} // namespace tarvex
