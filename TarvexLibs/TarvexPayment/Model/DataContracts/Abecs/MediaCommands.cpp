/*
 * Builds the PIN pad's media commands as bytes and reads their replies back into results. A load
 * goes out as MLI with the file's name, size, checksum and type, then MLR for the chunks, then
 * MLE; nothing here tracks that order, so the caller has to keep it. The replies share readReply,
 * which checks the command id before it parses, and only the file list takes more than the status
 * from what comes back.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/MediaCommands.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AbecsReply.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"

namespace tarvex {

namespace {

// Reads a media reply: command id, three-digit status, length, items. The reply of another
// command is no valid reply.
TLVCommand readReply(const QByteArray &raw, const char *commandId, AbecsResult &result)
{
    TLVCommand reply{QString::fromLatin1(commandId)};
    if (!abecs::answers(raw, commandId)) {
        // The returned command is still unparsed here, so callers that want its tags must look at
        // the result first.
        result = abecs::invalidReply();
        return reply;
    }
    reply.parse(raw, false, false);
    result = abecs::statusResult(reply);
    return reply;
}

} // namespace

QByteArray MediaLoadInitRequest::toRawRequest(bool) const
{
    // Size and checksum go most significant byte first: a size of 70000 (0x00011170) becomes 00 01
    // 11 70. The bytes after the media type stay zero.
    QByteArray attributes(10, '\0');
    attributes[0] = char((size >> 24) & 0xFF);
    attributes[1] = char((size >> 16) & 0xFF);
    attributes[2] = char((size >> 8) & 0xFF);
    attributes[3] = char(size & 0xFF);
    attributes[4] = char((crc >> 8) & 0xFF);
    attributes[5] = char(crc & 0xFF);
    attributes[6] = char(mediaType);

    TLVCommand command(QStringLiteral("MLI"));
    command.appendTag(AbecsTag(0x001E), abecs::mediaNameField(mediaName));
    command.appendTag(AbecsTag(0x001F), attributes);
    return command.serialize(false);
}

QByteArray MediaLoadRecRequest::toRawRequest(bool) const
{
    TLVCommand command(QStringLiteral("MLR"));
    // Anything past the limit is dropped without an error, so the caller must split the file
    // beforehand.
    command.appendTag(AbecsTag(0x000F), data.left(kMaxChunk));
    return command.serialize(false);
}

QByteArray MediaLoadEndRequest::toRawRequest(bool) const
{
    return QByteArrayLiteral("MLE");
}

QByteArray ListMediaFileRequest::toRawRequest(bool) const
{
    return QByteArrayLiteral("LMF");
}

QByteArray DeleteMediaFileRequest::toRawRequest(bool) const
{
    TLVCommand command(QStringLiteral("DMF"));
    for (const QByteArray &name : mediaNames)
        command.appendTag(AbecsTag(0x001E), abecs::mediaNameField(name));
    return command.serialize(false);
}

QByteArray DisplayMediaRequest::toRawRequest(bool) const
{
    TLVCommand command(QStringLiteral("DSI"));
    command.appendTag(AbecsTag(0x001E), abecs::mediaNameField(mediaName));
    return command.serialize(false);
}

MediaLoadInitResponse &MediaLoadInitResponse::fromRawResponse(const QByteArray &raw)
{
    readReply(raw, "MLI", result);
    return *this;
}

MediaLoadRecResponse &MediaLoadRecResponse::fromRawResponse(const QByteArray &raw)
{
    readReply(raw, "MLR", result);
    return *this;
}

MediaLoadEndResponse &MediaLoadEndResponse::fromRawResponse(const QByteArray &raw)
{
    readReply(raw, "MLE", result);
    return *this;
}

ListMediaFileResponse &ListMediaFileResponse::fromRawResponse(const QByteArray &raw)
{
    const TLVCommand reply = readReply(raw, "LMF", result);
    // Cleared before the result is checked, so a reused object doesn't show old names after an
    // invalid reply.
    mediaNames.clear();
    if (result.code < 0)
        return *this;
    // A reply without names lists no file (not one file without a name).
    for (const QByteArray &name : reply.getTag(AbecsTag(0x805E))) {
        // Removes the filling, so "LOGO" followed by four spaces is listed as "LOGO".
        const QByteArray trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            mediaNames.append(trimmed);
    }
    return *this;
}

DeleteMediaFileResponse &DeleteMediaFileResponse::fromRawResponse(const QByteArray &raw)
{
    readReply(raw, "DMF", result);
    return *this;
}

DisplayMediaResponse &DisplayMediaResponse::fromRawResponse(const QByteArray &raw)
{
    readReply(raw, "DSI", result);
    return *this;
}

} // namespace tarvex
