// What the PIN pad stores: its EMV tables and its image files.

#include "TarvexPayment/Controller/Core/PaymentDevice.h"

namespace tarvex {

// The connection is checked before anything is sent, so a failed check comes back as the
// response's result with no table version read.
GetTableVersionResponse PaymentDevice::getTableVersion(int acquirerIndex)
{
    GetTableVersionResponse response;
    response.result = checkConnection();
    if (response.result.code != AbecsResult::ST_OK)
        return response;

    GetTableVersionRequest request;
    request.acquirerIndex = acquirerIndex;
    return sendCommand<GetTableVersionResponse>(request);
}

// The load is one sequence: init, the AID records, the CAPK records, end. A failure at any step
// returns that step's result and sends nothing further, so the end command goes out only after
// every record was taken.
AbecsResult PaymentDevice::tableLoad(const TableLoadRequest &request)
{
    const AbecsResult connection = checkConnection();
    if (connection.code != AbecsResult::ST_OK)
        return connection;

    TableLoadInitRequest init;
    init.acquirerIndex = request.acquirerIndex;
    init.tableVersion = request.tableVersion;
    const AbecsResult started = sendCommand<TableLoadInitResponse>(init).result;
    // 20: the PIN pad holds another version, which is what a load is for.
    if (started.code != AbecsResult::ST_OK && started.code != AbecsResult::ST_TABVERDIF)
        return started;

    // Every record must be taken: ending the load (TLE) after a refused record would have the
    // PIN pad take an incomplete table set as the new version.
    const auto sendRecords = [this](const QStringList &records, AbecsResult &failure) {
        // An empty list sends nothing and counts as success, so a request with only AID or only
        // CAPK records still reaches the end command.
        for (const QString &record : records) {
            TableLoadRecRequest rec;
            rec.record = record;
            const AbecsResult result = sendCommand<TableLoadRecResponse>(rec).result;
            if (result.code != AbecsResult::ST_OK) {
                failure = result;
                return false;
            }
        }
        return true;
    };
    AbecsResult failure(AbecsResult::ST_OK);
    // The order matters for what is sent: a refused AID record short-circuits the condition, and
    // no CAPK record follows it. failure then holds the result of the refused record.
    if (!sendRecords(request.aidRecords, failure) || !sendRecords(request.capkRecords, failure))
        return failure;

    return sendCommand<TableLoadEndResponse>(TableLoadEndRequest()).result;
}

// Runs the same init and end commands as tableLoad, with no record between them.
AbecsResult PaymentDevice::tableClean()
{
    const AbecsResult connection = checkConnection();
    if (connection.code != AbecsResult::ST_OK)
        return connection;

    TableLoadInitRequest init;
    init.acquirerIndex = 0;
    init.tableVersion = QStringLiteral("0000000000");
    const AbecsResult started = sendCommand<TableLoadInitResponse>(init).result;
    // As in tableLoad, a version difference at init is no failure here.
    if (started.code != AbecsResult::ST_OK && started.code != AbecsResult::ST_TABVERDIF)
        return started;
    return sendCommand<TableLoadEndResponse>(TableLoadEndRequest()).result;
}

// Decides whether a media operation goes on. An empty optional means continue; a value is the
// caller's final answer, either the error from the terminal information or its ST_OK when no image
// format is supported. Callers therefore can't tell a skipped operation from a completed one by
// the code alone.
std::optional<AbecsResult> PaymentDevice::mediaGate()
{
    const GetTerminalInfoResponse info = getTerminalInfo();
    if (info.result.code != AbecsResult::ST_OK)
        return info.result;
    // A PIN pad without images: every media operation succeeds without effect.
    if (!info.pngSupported && !info.jpgSupported && !info.gifSupported)
        return info.result;
    return std::nullopt;
}

AbecsResult PaymentDevice::mediaLoad(const MediaLoadRequest &request)
{
    if (const std::optional<AbecsResult> gate = mediaGate())
        return *gate;

    // The size and CRC are passed on as the request gives them, not computed from the data, so the
    // caller must keep them consistent with it.
    MediaLoadInitRequest init;
    init.mediaName = request.mediaName;
    init.size = request.size;
    init.crc = request.crc;
    init.mediaType = request.mediaType;
    const AbecsResult started = sendCommand<MediaLoadInitResponse>(init).result;
    if (started.code != AbecsResult::ST_OK)
        return started;

    // mid() shortens the last piece: data of two and a half times kMaxChunk goes out as two full
    // chunks and one half. Empty data sends no chunk, and the end command follows the init
    // directly.
    for (qsizetype offset = 0; offset < request.data.size(); offset += MediaLoadRecRequest::kMaxChunk) {
        MediaLoadRecRequest chunk;
        chunk.data = request.data.mid(offset, MediaLoadRecRequest::kMaxChunk);
        const AbecsResult sent = sendCommand<MediaLoadRecResponse>(chunk).result;
        if (sent.code != AbecsResult::ST_OK)
            return sent;
    }
    return sendCommand<MediaLoadEndResponse>(MediaLoadEndRequest()).result;
}

ListMediaFileResponse PaymentDevice::mediaList()
{
    if (const std::optional<AbecsResult> gate = mediaGate()) {
        // Without image support this gives an ST_OK result with no files filled in.
        ListMediaFileResponse response;
        response.result = *gate;
        return response;
    }
    return sendCommand<ListMediaFileResponse>(ListMediaFileRequest());
}

AbecsResult PaymentDevice::mediaClean(const DeleteMediaFileRequest &request)
{
    if (const std::optional<AbecsResult> gate = mediaGate())
        return *gate;
    return sendCommand<DeleteMediaFileResponse>(request).result;
}

AbecsResult PaymentDevice::displayMedia(const QByteArray &pinpadName)
{
    if (const std::optional<AbecsResult> gate = mediaGate())
        return *gate;
    DisplayMediaRequest request;
    request.mediaName = pinpadName;
    return sendCommand<DisplayMediaResponse>(request).result;
}

} // namespace tarvex
