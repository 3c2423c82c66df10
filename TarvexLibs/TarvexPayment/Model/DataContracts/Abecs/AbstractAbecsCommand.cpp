/*
 * Renders and reads fixed-field commands by walking the class-info table of the concrete class, so
 * a layout needs no codec of its own. Values are reached by name through the invokable accessors,
 * which is why the class-info name and the accessor name must agree. serialize() and parse() both
 * carry the preceding field's value along, because formats with "_" or "*" depend on it;
 * reordering fields in a layout can therefore change widths as well as positions.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/AbstractAbecsCommand.h"

#include <QMetaClassInfo>
#include <QMetaObject>

#include <algorithm>

namespace tarvex {

namespace {

// No ABECS field is near this; it only keeps a corrupt length from asking for gigabytes.
constexpr qint64 kMaxFieldWidth = 65535;

// Empty, non-numeric and out-of-range text gives 0. A sign is accepted, so "-5" gives -5, which
// clampWidth() then raises to 0.
qint64 decimalOrZero(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

qint64 clampWidth(qint64 width)
{
    return std::clamp<qint64>(width, 0, kMaxFieldWidth);
}

// The decimal number right after the format's letter ("N12" -> 12, "A_66" -> 0, "N" -> 0).
qint64 widthAfterLetter(const QString &format)
{
    qsizetype end = 1;
    // isDigit() also accepts digits of other scripts; the limit of 128 keeps the run to ASCII.
    while (end < format.size() && format.at(end).isDigit() && format.at(end).unicode() < 128)
        ++end;
    if (end == 1)
        return 0;
    return decimalOrZero(format.mid(1, end - 1));
}

// The first run of digits anywhere in the format ("N4*" -> 4, "S36*" -> 36).
qint64 firstDigitRun(const QString &format)
{
    qsizetype begin = 0;
    while (begin < format.size() && !(format.at(begin) >= u'0' && format.at(begin) <= u'9'))
        ++begin;
    qsizetype end = begin;
    while (end < format.size() && format.at(end) >= u'0' && format.at(end) <= u'9')
        ++end;
    return end > begin ? decimalOrZero(format.mid(begin, end - begin)) : 0;
}

} // namespace

AbstractAbecsCommand::AbstractAbecsCommand() = default;
AbstractAbecsCommand::~AbstractAbecsCommand() = default;

QList<AbstractAbecsCommand::Field> AbstractAbecsCommand::fields() const
{
    // metaObject() is virtual, so this base method sees the layout of the most derived class.
    const QMetaObject *meta = metaObject();
    QList<Field> layout;
    layout.reserve(meta->classInfoCount());
    // Index 0 is the first pair of the top-most base, so an extended layout lists its
    // base's fields before its own.
    for (int i = 0; i < meta->classInfoCount(); ++i) {
        const QMetaClassInfo info = meta->classInfo(i);
        layout.append({QByteArray(info.name()), QByteArray(info.value())});
    }
    return layout;
}

QString AbstractAbecsCommand::fieldValue(const QByteArray &name) const
{
    QString value;
    // invokeMethod() wants a non-const object, but the getter it calls is const. If no getter has
    // this name, the result stays an empty string.
    QMetaObject::invokeMethod(const_cast<AbstractAbecsCommand *>(this), name.constData(),
                              Qt::DirectConnection, Q_RETURN_ARG(QString, value));
    return value;
}

bool AbstractAbecsCommand::setFieldValue(const QByteArray &name, const QString &value)
{
    const QByteArray setter = "set" + name;
    // The setter is overloaded for QString and qlonglong; the type given in Q_ARG selects the
    // QString one.
    return QMetaObject::invokeMethod(this, setter.constData(), Qt::DirectConnection,
                                     Q_ARG(QString, value));
}

QString AbstractAbecsCommand::convert(const QByteArray &value, const QString &format) const
{
    const QChar letter = format.isEmpty() ? QChar() : format.at(0);
    const qsizetype width = clampWidth(widthAfterLetter(format));

    if (letter == u'A') {
        // Only the A format cuts: "ABCDE" in A4 becomes "ABCD". The S and N/H branches fill but
        // let a longer value through, which would shift the fields behind it unless
        // oversizedField() is consulted first.
        QByteArray rendered = value.left(width);
        if (rendered.size() < width)
            rendered.append(QByteArray(width - rendered.size(), ' '));
        return QString::fromLatin1(rendered);
    }
    if (letter == u'S') {
        // Display texts travel in Latin-1; a character outside it becomes '?'.
        const QString text = QString::fromUtf8(value).leftJustified(width, u' ', false);
        return QString::fromLatin1(text.toLatin1());
    }
    // N and H values are filled with zeros on the left: "7" in N3 becomes "007", and an empty
    // value "000".
    return QString::fromLatin1(value.rightJustified(width, '0', false));
}

QByteArray AbstractAbecsCommand::serialize()
{
    QByteArray out;
    QString previous;
    for (const Field &field : fields()) {
        const QString value = fieldValue(field.name);
        QString format = QString::fromLatin1(field.format);
        if (format.contains(u'_')) {
            // With "5" in the field before, "A_66" becomes "A5". For H this is only a minimum
            // width, so a value with two digits per byte passes whole.
            format = format.left(1) + previous;
        } else if (format.endsWith(u'*')) {
            // A non-zero count turns "N4*" into "N4", and a longer value holding several items
            // passes uncut. A zero count gives "N0", so an empty value adds nothing.
            if (decimalOrZero(previous) != 0)
                format.chop(1);
            else
                format = format.left(1) + QStringLiteral("0");
        }
        out += convert(value.toUtf8(), format).toLatin1();
        previous = value;
    }
    return out;
}

bool AbstractAbecsCommand::parse(const QString &reply)
{
    qint64 position = 0;
    QString previous;
    for (const Field &field : fields()) {
        const QString format = QString::fromLatin1(field.format);
        qint64 width = 0;
        if (format.startsWith(QLatin1String("H_")))
            width = 2 * clampWidth(decimalOrZero(previous)); // the length counts bytes
        else if (format.contains(u'*'))
            width = clampWidth(decimalOrZero(previous)) * firstDigitRun(format);
        else
            width = widthAfterLetter(format);
        width = clampWidth(width);

        // A reply that ends early yields empty text for the remaining fields instead of a read
        // past its end.
        const qint64 start = std::min<qint64>(position, reply.size());
        const QString text = reply.mid(start, std::min<qint64>(width, reply.size() - start)).trimmed();

        if (field.name == "CMD_ID" || field.name == "RSP_ID") {
            // The expected id is the value the object already holds, so it must be set before
            // parsing.
            if (text != fieldValue(field.name) && text != QLatin1String("ERR"))
                return false;
        }
        setFieldValue(field.name, text);
        previous = text;
        // Advances by the layout width, not by the length of the trimmed text, so removed fill
        // does not move the next field.
        position += width;
    }
    return true;
}

QString AbstractAbecsCommand::oversizedField(int count) const
{
    const QList<Field> layout = fields();
    const qsizetype last = count < 0 ? layout.size() : std::min<qsizetype>(count, layout.size());
    for (qsizetype i = 0; i < last; ++i) {
        const QString format = QString::fromLatin1(layout.at(i).format);
        if (format.contains(u'_') || format.contains(u'*'))
            continue;
        const qint64 width = widthAfterLetter(format);
        const QString value = fieldValue(layout.at(i).name);
        // S text becomes one Latin-1 byte per character, while other formats send their UTF-8
        // bytes: "é" counts as 1 in an S field and as 2 elsewhere.
        const qint64 size = format.startsWith(u'S') ? value.size() : value.toUtf8().size();
        if (size > width) {
            return QStringLiteral("%1: %2 characters, field holds %3")
                .arg(QString::fromLatin1(layout.at(i).name))
                .arg(size)
                .arg(width);
        }
    }
    return {};
}

QString AbstractAbecsCommand::describe(const QByteArray &rendered) const
{
    QStringList names;
    for (const Field &field : fields())
        names << QString::fromLatin1(field.name);
    // The three-argument arg() substitutes in one pass, so a "%" in the rendered bytes is not
    // taken for a placeholder.
    return QStringLiteral("%1, %2 bytes, fields %3")
        .arg(QString::fromLatin1(rendered.left(3)), QString::number(rendered.size()),
             names.join(u' '));
}

} // namespace tarvex
