// PIN-pad replies and records: every ABECS reply parser (fixed-field and TLV forms), the TLV
// codec itself, the AID and CAPK table records, and the chip replies read against the request
// they answer. The first byte picks the parser, the rest is the reply.
//
// What must always hold:
// - a parsed reply reports a PIN-pad status (0 to 999) or -1, nothing else;
// - a chip reply approves only a valid reply (status 0), and the TLV finish-chip reply (FCX)
//   approves exactly when its decision begins with "0";
// - a TLV command written by the codec reads back to the same bytes;
// - a record either renders within its length and, when it is ASCII text, reads back to the same
//   record, or is refused with the documented error -1996.

#include "FuzzSupport.h"

#include "TarvexPayment/Model/DataContracts/Abecs/AidTableRecord.h"
#include "TarvexPayment/Model/DataContracts/Abecs/CapkTableRecord.h"
#include "TarvexPayment/Model/DataContracts/Abecs/CardCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/ChipCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/MediaCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PinCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/SessionCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TLVCommand.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TableLoadCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TerminalInfoCommands.h"

#include "TarvexCommon/Errors/Exception.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

using namespace tarvex;

namespace {

void checkStatus(int code, const QByteArray &raw)
{
    FUZZ_CHECK(code == -1 || (code >= 0 && code <= 999), "status " + std::to_string(code) + " for " + fuzz::hex(raw));
}

template <typename Response>
int parsed(const QByteArray &raw)
{
    return Response().fromRawResponse(raw).result.code;
}

EmvTags tagsOnly(const char *tags)
{
    EmvTags list;
    list.parse(QString::fromLatin1(tags), true);
    return list;
}

int goOnChip(const QByteArray &raw)
{
    static GoOnChipRequest request = [] {
        GoOnChipRequest r;
        r.tagList = QStringLiteral("9F279F26");
        r.extraTags = tagsOnly("9F369F275A");
        return r;
    }();
    GoOnChipResponse response;
    response.request = &request;
    response.fromRawResponse(raw);
    // The flags are read whatever the status (callers look at the status first); a valid reply
    // never asks to go online and declines at once.
    if (response.result.code == 0)
        FUZZ_CHECK(!(response.goOnline && response.declined), "online and declined: " + fuzz::hex(raw));
    return response.result.code;
}

int finishChip(const QByteArray &raw, bool approvedRequest)
{
    static FinishChipRequest approvedOne = [] {
        FinishChipRequest r;
        r.approved = true;
        r.approvedTagList = QStringLiteral("9F279F5B");
        r.declinedTagList = QStringLiteral("9F27");
        r.extraTags = tagsOnly("9F369F34");
        return r;
    }();
    static FinishChipRequest declinedOne = [] {
        FinishChipRequest r = approvedOne;
        r.approved = false;
        return r;
    }();
    FinishChipResponse response;
    response.request = approvedRequest ? &approvedOne : &declinedOne;
    response.fromRawResponse(raw);
    FUZZ_CHECK(!response.approved || response.result.code == 0, "approved an invalid reply: " + fuzz::hex(raw));
    if (raw.startsWith("FCX")) {
        TLVCommand reply;
        reply.parse(raw, false, false);
        const bool approves = reply.status() == 0 && reply.getTag(AbecsTag(0x8058)).first().startsWith('0');
        FUZZ_CHECK(response.approved == approves, "decision misread: " + fuzz::hex(raw));
    }
    return response.result.code;
}

int terminalInfo(const QByteArray &raw)
{
    GetTerminalInfoResponse info;
    const int code = info.fromRawResponse(raw).result.code;
    for (const int acquirer : {3, 7}) {
        GetTerminalInfoResponse other;
        other.acquirerIndex = acquirer;
        checkStatus(other.fromRawResponse(raw).result.code, raw);
    }
    return code;
}

const std::vector<std::function<int(const QByteArray &)>> &replyParsers()
{
    static const std::vector<std::function<int(const QByteArray &)>> parsers = {
        parsed<OpenResponse>,
        parsed<CloseResponse>,
        parsed<DisplayResponse>,
        parsed<RemoveCardResponse>,
        parsed<CheckEventResponse>,
        parsed<GetCardResponse>,
        parsed<GetTrackResponse>,
        goOnChip,
        [](const QByteArray &raw) { return finishChip(raw, true); },
        [](const QByteArray &raw) { return finishChip(raw, false); },
        parsed<GoOnChipResponse>,
        parsed<FinishChipResponse>,
        parsed<GetEmvDataResponse>,
        parsed<ChangeEmvParameterResponse>,
        parsed<GetPinResponse>,
        parsed<EncryptBufferResponse>,
        parsed<GetClearDataResponse>,
        parsed<GetMenuSelectionResponse>,
        terminalInfo,
        parsed<GetEncryptionKeyMapResponse>,
        parsed<TableLoadInitResponse>,
        parsed<TableLoadRecResponse>,
        parsed<TableLoadEndResponse>,
        parsed<GetTableVersionResponse>,
        parsed<MediaLoadInitResponse>,
        parsed<MediaLoadRecResponse>,
        parsed<MediaLoadEndResponse>,
        parsed<ListMediaFileResponse>,
        parsed<DeleteMediaFileResponse>,
        parsed<DisplayMediaResponse>,
    };
    return parsers;
}

void tlvCodec(const QByteArray &raw)
{
    // A reply: the status is kept, whatever the items are.
    for (const bool masked : {false, true}) {
        TLVCommand reply;
        reply.parse(raw, false, masked);
        checkStatus(reply.status(), raw);
        (void)reply.serialize(masked);
        (void)reply.describe();
    }

    // A command: what the codec writes, it reads back unchanged.
    TLVCommand command;
    command.parse(raw, true, false);
    const QByteArray written = command.serialize();
    // Only a well-formed command frame must read back: its three-byte id, then three digits that
    // give the length of the items. A parsed command can hold what no frame carries - an item
    // under tag 0 (where a reply keeps its status), a shorter id, or values that ran past the
    // stated length and together exceed 999 bytes - and the library's own commands never do.
    bool lengthOk = false;
    const int stated = written.mid(3, 3).toInt(&lengthOk);
    if (written.left(3) != raw.left(3) || !lengthOk || stated != written.size() - 6)
        return;
    TLVCommand withoutStatus = command;
    withoutStatus.setTag(AbecsTag(0), {});
    if (withoutStatus.serialize() != written)
        return;
    TLVCommand back;
    back.parse(written, true, false);
    FUZZ_CHECK(back.serialize() == written,
               "written " + fuzz::hex(written) + "\nread back as " + fuzz::hex(back.serialize()));
}

template <typename Record>
void record(const QByteArray &raw)
{
    const QString text = QString::fromLatin1(raw);
    Record first;
    first.parse(text);
    QByteArray rendered;
    try {
        rendered = first.serialize();
    } catch (const Exception &refused) {
        FUZZ_CHECK(refused.code == -1996, "refused with " + std::to_string(refused.code));
        return;
    }
    constexpr int longest = std::is_same_v<Record, AidTableRecord> ? AidTableRecord::kFullLength : CapkTableRecord::kLength;
    FUZZ_CHECK(rendered.size() <= longest, "record of " + std::to_string(rendered.size()) + " bytes");
    // Fields are measured in bytes on the wire but read back as characters: only a record of
    // ASCII text (what the PIN pad's tables hold) reads back field by field.
    if (std::any_of(rendered.cbegin(), rendered.cend(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return;
    Record second;
    second.parse(QString::fromLatin1(rendered));
    QByteArray again;
    try {
        again = second.serialize();
    } catch (const Exception &refused) {
        fuzz::fail(__FILE__, __LINE__, "rendered record refused", fuzz::hex(rendered) + ": " + refused.what());
    }
    FUZZ_CHECK(again == rendered, "rendered " + fuzz::hex(rendered) + "\nread back as " + fuzz::hex(again));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray raw(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const auto &parsers = replyParsers();
    const std::size_t pick = data[0] % (parsers.size() + 3);
    if (pick < parsers.size())
        checkStatus(parsers[pick](raw), raw);
    else if (pick == parsers.size())
        tlvCodec(raw);
    else if (pick == parsers.size() + 1)
        record<AidTableRecord>(raw);
    else
        record<CapkTableRecord>(raw);
    return 0;
}
