#pragma once

// Stand-in for the launcher's app ids the program registers in "Tarvex.Enums", so that screens
// can be tested without the program. Values follow the program's. The device statuses are the
// device layer's own enumerations (registerDeviceEnums).

#include <QObject>

namespace tarvex::qmltest {

class AppIdEnumStub : public QObject
{
    Q_OBJECT
public:
    enum CODE {
        UNDEFINED = -1,
        LAUNCHER = 0,
        ACTIVATION = 1,
        AUTHORIZATION = 2,
        PRE_AUTHORIZATION = 3,
        CANCELATION = 4,
        REPRINT = 5,
        CONFIGURATION = 6,
        REPORTS = 7,
        PENDING_TRANSACTIONS = 8,
        TYPED_PAN = 9,
        SYSTEM_INFORMATION = 10,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex::qmltest
