#pragma once

#include "TarvexZevoroFormat/ZevoroMap.h"
#include "TarvexZevoroFormat/tarvexzevoroformat_export.h"

class QIODevice;
class QTextStream;

namespace tarvex::zevoro {

// Reads and writes the exchange files' lines, "FFF-III = value": field number (three digits at
// least), index, value. Both sides of the exchange use these functions so they agree on every
// byte.
class TARVEXZEVOROFORMAT_EXPORT ZevoroSerializer
{
public:
    // Writes every entry in the map's order, then "999-999 = 0" unless the map holds field 999.
    // A control character (a line break above all) in a value is written as a blank, so no value
    // can add a line of its own. The stream's encoding is left as the caller set it. Always true.
    static bool serialize(const ZevoroMap &map, QTextStream &stream);
    // Reads the stream to its end. Never fails: lines without a value are dropped and a number
    // that is not decimal counts as field 0.
    static ZevoroMap parse(QTextStream &stream);

    // The same over an open device, in the encoding the exchange files use: the machine's local
    // code page, no byte-order mark written; a byte-order mark on reading selects UTF-8 or UTF-16.
    static bool write(const ZevoroMap &map, QIODevice &device);
    static ZevoroMap read(QIODevice &device);

    // The value as it goes into a file: every control or line-separator character a blank.
    static QString fileSafe(const QString &value);
};

} // namespace tarvex::zevoro
