/*
 * Numbers the images and declares a lookup by remote name, which yields LOGO or UNDEFINED but
 * neither of the message images.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

namespace tarvex {

// Images kept on the PIN pad.
class TARVEXCOMMON_EXPORT AssetIdEnum : public QObject
{
    Q_OBJECT

public:
    explicit AssetIdEnum(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        // Zero, so a value-initialised CODE names no image.
        UNDEFINED = 0,
        LOGO = 1,
        APPROVED_MESSAGE = 2,
        DENIED_MESSAGE = 3,
    };
    Q_ENUM(CODE)

    static CODE fromRemoteName(const QString &name);
};

} // namespace tarvex
