#pragma once

#include <QString>
#include <QStringList>

namespace tarvex {

// The EMV tables handed to the PIN pad in one load: one TLR per record, AID records first.
struct TableLoadRequest
{
    int acquirerIndex = 0;
    QString tableVersion;    // 10 characters
    QStringList aidRecords;  // serialised AidTableRecord texts
    QStringList capkRecords; // serialised CapkTableRecord texts
};

} // namespace tarvex
