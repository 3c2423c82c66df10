/*
 * Gives the PIN-pad commands their numbers, registers them with Qt's meta-object system and
 * declares the lookup from message text to number.
 */
#pragma once

#include "TarvexCommon/tarvexcommon_export.h"

#include <QObject>
#include <QString>

namespace tarvex {

// The ABECS PIN-pad commands; the link layer tells by the mnemonic which command a message belongs to.
class TARVEXCOMMON_EXPORT AbecsCommandsEnum : public QObject
{
    Q_OBJECT

public:
    explicit AbecsCommandsEnum(QObject *parent = nullptr) : QObject(parent) {}

    enum CODE {
        // Outside the range 0 to 22 of the real commands. An unknown mnemonic yields it, so test
        // for it before using a result as an index.
        UNDEFINED = -1,
        OPEN = 0,
        CLOSE = 1,
        DISPLAY = 2,
        GET_TERMINAL_INFO = 3,
        GET_CARD = 4,
        GET_TRACKS = 5,
        GET_PIN = 6,
        CHECK_EVENT = 7,
        GO_ON_CHIP = 8,
        FINISH_CHIP = 9,
        GET_MENU_SELECTION = 10,
        GET_CLEAR_DATA = 11,
        ENCRYPT_BUFFER = 12,
        GET_EMV_DATA = 13,
        CHANGE_EMV_PARAMETER = 14,
        REMOVE_CARD = 15,
        TABLE_LOAD_INIT = 16,
        TABLE_LOAD_RECORD = 17,
        TABLE_LOAD_END = 18,
        GET_TABLE_VERSION = 19,
        NOTIFICATION = 20,
        GET_DUKPT = 21,
        GENERIC = 22,
    };
    Q_ENUM(CODE)

    static CODE fromString(const QString &message);
};

} // namespace tarvex
