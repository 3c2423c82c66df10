#pragma once

#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandRequest.h"
#include "TarvexPayment/Model/DataContracts/Abecs/BaseCommandResponse.h"
#include "TarvexPayment/Model/DataContracts/Abecs/MediaTypeEnum.h"

#include <QByteArray>
#include <QList>

namespace tarvex {

// The media commands manage the image files kept in the PIN pad, each under a name of up
// to eight characters. All of them exist in the TLV form only.

// MLI: starts loading one media file.
class TARVEXPAYMENT_EXPORT MediaLoadInitRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    QByteArray mediaName;
    quint32 size = 0; // bytes of the file
    quint16 crc = 0;  // CRC-16 of the file's bytes
    MediaTypeEnum::CODE mediaType = MediaTypeEnum::UNDEFINED;
};

// MLR: one chunk of the file, at most 995 bytes (4 bytes of tag and length make the 999
// bytes a three-digit length can state).
class TARVEXPAYMENT_EXPORT MediaLoadRecRequest : public BaseCommandRequest
{
public:
    static constexpr qsizetype kMaxChunk = 995;

    QByteArray toRawRequest(bool useTlv) const override;

    QByteArray data;
};

// MLE: end of the load; the bare command id.
class TARVEXPAYMENT_EXPORT MediaLoadEndRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;
};

// LMF: lists the media files; the bare command id.
class TARVEXPAYMENT_EXPORT ListMediaFileRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;
};

// DMF: deletes the named media files.
class TARVEXPAYMENT_EXPORT DeleteMediaFileRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    QList<QByteArray> mediaNames;
};

// DSI: shows one media file.
class TARVEXPAYMENT_EXPORT DisplayMediaRequest : public BaseCommandRequest
{
public:
    QByteArray toRawRequest(bool useTlv) const override;

    QByteArray mediaName;
};

class TARVEXPAYMENT_EXPORT MediaLoadInitResponse : public BaseCommandResponse
{
public:
    MediaLoadInitResponse &fromRawResponse(const QByteArray &raw) override;
};

class TARVEXPAYMENT_EXPORT MediaLoadRecResponse : public BaseCommandResponse
{
public:
    MediaLoadRecResponse &fromRawResponse(const QByteArray &raw) override;
};

class TARVEXPAYMENT_EXPORT MediaLoadEndResponse : public BaseCommandResponse
{
public:
    MediaLoadEndResponse &fromRawResponse(const QByteArray &raw) override;
};

class TARVEXPAYMENT_EXPORT ListMediaFileResponse : public BaseCommandResponse
{
public:
    ListMediaFileResponse &fromRawResponse(const QByteArray &raw) override;

    QList<QByteArray> mediaNames; // without the space filling; empty when the PIN pad holds none
};

class TARVEXPAYMENT_EXPORT DeleteMediaFileResponse : public BaseCommandResponse
{
public:
    DeleteMediaFileResponse &fromRawResponse(const QByteArray &raw) override;
};

class TARVEXPAYMENT_EXPORT DisplayMediaResponse : public BaseCommandResponse
{
public:
    DisplayMediaResponse &fromRawResponse(const QByteArray &raw) override;
};

} // namespace tarvex
