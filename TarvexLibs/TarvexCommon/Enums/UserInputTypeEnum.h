#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>

namespace tarvex {

// Kinds of input asked from the user.
class TARVEXCOMMON_EXPORT UserInputTypeEnum : public QObject
{
    Q_OBJECT

public:
    explicit UserInputTypeEnum(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        UNDEFINED = 0,
        TEXT = 1,
        NUMBER = 2,
        OPTIONS = 3,
        DOCUMENT = 4,
    };
    Q_ENUM(CODE)
};

} // namespace tarvex
