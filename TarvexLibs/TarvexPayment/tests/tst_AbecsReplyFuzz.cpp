// Random and half-formed replies for every response parser: none may crash, read outside its
// input or report anything but a PIN-pad status (0 to 999) or -1. Built also under
// AddressSanitizer and UndefinedBehaviorSanitizer, where an out-of-range read fails the test.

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

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>

using namespace tarvex;

namespace {

// Rounds for each parser in the first test and for the whole of the second, where one round parses
// its reply four ways.
constexpr int kRounds = 10000;

// Tags that tlv() draws from, with the lowest and highest 16-bit values at the ends. Drawing from
// a list rather than from all 65536 values makes items land often on tags a parser looks up. Tag
// 0x8054 gets a value of its own kind, see tlv().
const quint16 kTags[] = {0x0000, 0x8001, 0x8003, 0x8005, 0x8021, 0x8022, 0x8030, 0x8035, 0x8036, 0x8044,
                         0x8045, 0x8046, 0x804C, 0x804D, 0x804E, 0x804F, 0x8050, 0x8051, 0x8052, 0x8053,
                         0x8054, 0x8055, 0x8056, 0x8057, 0x8058, 0x8059, 0x805B, 0x805D, 0x805E, 0xFFFF};

// Hex text, decoded in tlv() to start the value of tag 0x8054. Each row has room for 31 characters
// and the terminator.
const char kEmvSeeds[][32] = {"9F2701809F360200A1", "5A08476173900101001", "DF8120FF", "9F5B01EE", "00005702"};

// Makes replies from a seeded generator. The generator is the only state and every call advances
// it, so adding, dropping or reordering a draw changes all replies that follow for that seed.
class Fuzzer
{
public:
    explicit Fuzzer(quint32 seed) : rng(seed) {}

    // Picks one of six shapes with equal chance, from pure noise to nearly valid. The bounds are
    // exclusive: bounded(700) gives at most 699 bytes. In the last shape a three-letter id makes a
    // text of 3 + 3 + 600 = 606 bytes; cuts run from 0 to 609, and left() returns the whole text
    // when the cut is longer than it.
    QByteArray reply(const QByteArray &id)
    {
        switch (rng.bounded(6)) {
        case 0:
            return bytes(rng.bounded(700));
        case 1: // fixed-form shaped: id, a status, digits and letters
            return id + status() + digitsAndText(rng.bounded(900));
        case 2: // TLV-shaped
            return tlv(id);
        case 3: // a TLV reply cut anywhere
            return tlv(id).left(rng.bounded(40));
        case 4: // another command's id, or the error form
            return QByteArray(rng.bounded(2) ? "ERR" : "XYZ") + status() + digitsAndText(rng.bounded(300));
        default: // a fixed-form reply cut anywhere
            return (id + "000" + digitsAndText(600)).left(rng.bounded(610));
        }
    }

    QByteArray bytes(int size)
    {
        QByteArray out(size, '\0');
        for (char &c : out)
            c = char(rng.bounded(256));
        return out;
    }

private:
    // Six picks in ten give success, so that code behind the status check is reached often. Two
    // give a number from 0 to 999 padded to three digits, 7 becoming 007. The other two give 0 to
    // 3 raw bytes, which may be no number at all and, when shorter, shift everything behind them.
    QByteArray status()
    {
        const int pick = rng.bounded(10);
        if (pick < 6)
            return "000";
        if (pick < 8)
            return QByteArray::number(rng.bounded(1000)).rightJustified(3, '0');
        return bytes(rng.bounded(4));
    }

    QByteArray digitsAndText(int size)
    {
        // Digits fill 40 of the 54 places, so length and count fields often read as numbers.
        static const char alphabet[] = "0123456789012345678901234567890123456789ABCDEF ;=^\xC3\xA7\xFF\x00";
        QByteArray out(size, '\0');
        // The -1 drops only the terminator that the compiler adds; the written \x00 before it
        // stays in the draw.
        for (char &c : out)
            c = alphabet[rng.bounded(int(sizeof alphabet - 1))];
        return out;
    }

    // Builds id, status, a three-digit total length and up to seven items of tag, length and
    // value. Both the item lengths and the total can be wrong, so a parser has to check each
    // against the bytes it really has.
    QByteArray tlv(const QByteArray &id)
    {
        QByteArray items;
        const int count = rng.bounded(8);
        for (int i = 0; i < count; ++i) {
            const quint16 tag = kTags[rng.bounded(int(std::size(kTags)))];
            QByteArray value;
            // A decoded seed gives the nested data a plausible start, and up to 19 random bytes
            // then break it at an arbitrary point.
            if (tag == 0x8054)
                value = QByteArray::fromHex(kEmvSeeds[rng.bounded(int(std::size(kEmvSeeds)))]) + bytes(rng.bounded(20));
            else
                value = rng.bounded(2) ? digitsAndText(rng.bounded(40)) : bytes(rng.bounded(40));
            // The stated length is sometimes a lie.
            const int stated = rng.bounded(5) == 0 ? rng.bounded(0x10000) : value.size();
            // Tag and length are written high byte first: a value of 39 bytes has the length 00
            // 27.
            items.append(char(tag >> 8)).append(char(tag & 0xFF));
            items.append(char(stated >> 8)).append(char(stated & 0xFF));
            items += value;
        }
        // One total in four is random. The true one fits the three digits, as seven items of at
        // most 4 + 39 bytes make 301.
        QByteArray length = QByteArray::number(rng.bounded(4) == 0 ? rng.bounded(1000) : items.size());
        return id + status() + length.rightJustified(3, '0') + items;
    }

    QRandomGenerator rng;
};

// One entry of the parser table. The id starts the replies that are made for it, seeds their
// generator and names the parser in a failure message.
struct Parser
{
    const char *id;
    std::function<int(const QByteArray &)> parse;
};

// Wraps a response type that needs no setup. Each call parses into a new object, so nothing is
// carried over from the reply before.
template<typename Response>
Parser parser(const char *id)
{
    return {id, [](const QByteArray &raw) { return Response().fromRawResponse(raw).result.code; }};
}

bool isStatus(int code)
{
    return code == -1 || (code >= 0 && code <= 999);
}

// Debug output for tens of thousands of replies would bury a failure message. The filter applies
// to the whole process and stays in force after the test.
void quietDebugLogs()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

} // namespace

TEST(AbecsReplyFuzz, EveryResponseParserSurvivesRandomReplies)
{
    quietDebugLogs();
    // The chip responses are run with a request attached, whose tag lists are filled here, and GOX
    // and FNC also without one. The lambdas below hold references to these two requests, which
    // therefore have to outlive the parser table.
    GoOnChipRequest goOnChip;
    goOnChip.tagList = QStringLiteral("9F27");
    goOnChip.extraTags.parse(QStringLiteral("9F369F275A"), true);
    FinishChipRequest finishChip;
    finishChip.approved = true;
    finishChip.approvedTagList = QStringLiteral("9F279F5B");
    finishChip.extraTags.parse(QStringLiteral("9F369F34"), true);

    const std::vector<Parser> parsers = {
        parser<OpenResponse>("OPN"),
        parser<CloseResponse>("CLO"),
        parser<CloseResponse>("CLX"),
        parser<DisplayResponse>("DSP"),
        parser<RemoveCardResponse>("RMC"),
        parser<CheckEventResponse>("CKE"),
        parser<GetCardResponse>("GCR"),
        parser<GetCardResponse>("GCX"),
        parser<GetTrackResponse>("GTK"),
        {"GOC", [&](const QByteArray &raw) {
             GoOnChipResponse response;
             response.request = &goOnChip;
             return response.fromRawResponse(raw).result.code;
         }},
        {"GOX", [&](const QByteArray &raw) {
             GoOnChipResponse response;
             response.request = &goOnChip;
             return response.fromRawResponse(raw).result.code;
         }},
        {"FNC", [&](const QByteArray &raw) {
             FinishChipResponse response;
             response.request = &finishChip;
             return response.fromRawResponse(raw).result.code;
         }},
        {"FCX", [&](const QByteArray &raw) {
             FinishChipResponse response;
             response.request = &finishChip;
             return response.fromRawResponse(raw).result.code;
         }},
        parser<GoOnChipResponse>("GOX"),
        parser<FinishChipResponse>("FNC"),
        parser<GetEmvDataResponse>("GEN"),
        parser<GetEmvDataResponse>("GED"),
        parser<ChangeEmvParameterResponse>("CNG"),
        parser<GetPinResponse>("GPN"),
        parser<EncryptBufferResponse>("ENB"),
        parser<EncryptBufferResponse>("EBX"),
        parser<GetClearDataResponse>("GCD"),
        parser<GetMenuSelectionResponse>("MNU"),
        {"GIN", [](const QByteArray &raw) {
             GetTerminalInfoResponse info;
             // Only the first result is checked against the status range. The later calls parse
             // the same reply for acquirers 3 and 7 into an object that is already filled, and
             // must merely survive.
             int code = info.fromRawResponse(raw).result.code;
             info.acquirerIndex = 3;
             info.fromRawResponse(raw);
             info.acquirerIndex = 7;
             info.fromRawResponse(raw);
             return code;
         }},
        parser<GetTerminalInfoResponse>("GIX"),
        parser<GetEncryptionKeyMapResponse>("GEN"),
        parser<TableLoadInitResponse>("TLI"),
        parser<TableLoadRecResponse>("TLR"),
        parser<TableLoadEndResponse>("TLE"),
        parser<GetTableVersionResponse>("GTS"),
        parser<MediaLoadInitResponse>("MLI"),
        parser<MediaLoadRecResponse>("MLR"),
        parser<MediaLoadEndResponse>("MLE"),
        parser<ListMediaFileResponse>("LMF"),
        parser<DeleteMediaFileResponse>("DMF"),
        parser<DisplayMediaResponse>("DSI"),
    };

    for (const Parser &p : parsers) {
        // The seed depends on the id, so entries with the same id get the same replies: GOX with
        // and without its request, or the two response types under GEN.
        Fuzzer fuzzer(0xABEC5 + quint32(qHash(QByteArray(p.id))));
        for (int round = 0; round < kRounds; ++round) {
            const QByteArray raw = fuzzer.reply(p.id);
            const int code = p.parse(raw);
            // The first failure ends the whole test. The reply is printed as hex because it may
            // hold zero bytes, and can be replayed from that text.
            ASSERT_TRUE(isStatus(code)) << p.id << " gave " << code << " for " << raw.toHex().constData();
        }
    }
}

TEST(AbecsReplyFuzz, TlvCodecAndRecordsSurviveRandomInput)
{
    quietDebugLogs();
    Fuzzer fuzzer(20240611);
    for (int round = 0; round < kRounds; ++round) {
        // Even rounds use LMF and odd ones GOX.
        const QByteArray raw = fuzzer.reply(round % 2 ? "GOX" : "LMF");
        for (const bool withId : {false, true}) {
            for (const bool masked : {false, true}) {
                TLVCommand command;
                // The result of parse() is ignored on purpose: serialize() and status() have to
                // cope with whatever a refused or half-read input left behind.
                command.parse(raw, withId, masked);
                command.serialize(masked);
                EXPECT_GE(command.status(), -1);
            }
        }

        // Latin-1 turns each byte into exactly one character, so offsets survive the conversion.
        // The prefix 611 is the length a CAPK record states, and the 600 bytes added make every
        // text longer than the 340 characters of an AID record.
        const QString text = QString::fromLatin1(fuzzer.reply("611") + fuzzer.bytes(600));
        AidTableRecord aid;
        aid.parse(text);
        CapkTableRecord capk;
        capk.parse(text);
        for (AbstractAbecsCommand *record : {static_cast<AbstractAbecsCommand *>(&aid),
                                             static_cast<AbstractAbecsCommand *>(&capk)}) {
            // Random fields may render or be refused, and either is fine. A rendered record is at
            // most 611 characters, the size of a CAPK record; a refusal must carry -1996, the code
            // for values that do not fit. An exception of another type is not caught here and
            // fails the test.
            try {
                const QByteArray rendered = record->serialize();
                EXPECT_LE(rendered.size(), 611);
            } catch (const Exception &refused) {
                EXPECT_EQ(refused.code, -1996);
            }
        }
    }
}
