/*
 * Checks the bytes of the pinpad's media commands in both directions. Requests are filled field by
 * field, serialised with toRawRequest and compared with hand-built commands; raw replies go
 * through fromRawResponse and are judged mainly by result.code. A command with parameters is a
 * three-letter id, a three-digit decimal length and then items of a two-byte tag, a two-byte
 * length and the value. The flag given to toRawRequest differs between the tests, yet the tagged
 * form is expected for both values.
 */
#include "TarvexPayment/Model/DataContracts/Abecs/MediaCommands.h"

#include "AbecsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvex;
using abecstest::item;
using abecstest::tlvCommand;
using abecstest::tlvReply;

// The name goes out in upper case, padded with spaces to eight bytes. The attributes are the size
// as four big-endian bytes (70000 is 00011170), the CRC 1A2B, 02 for JPG and three zero bytes.
TEST(AbecsMedia, LoadInitNamesTheFileAndItsAttributes)
{
    MediaLoadInitRequest request;
    request.mediaName = "logo";
    request.size = 70000;
    request.crc = 0x1A2B;
    request.mediaType = MediaTypeEnum::JPG;
    const QByteArray bytes = request.toRawRequest(false);
    EXPECT_EQ(bytes, tlvCommand("MLI", {item(0x001E, "LOGO    "),
                                        item(0x001F, QByteArray::fromHex("000111701A2B02000000"))}));
    // The name item takes 4 + 8 bytes and the attribute item 4 + 10, which gives 026.
    EXPECT_EQ(bytes.left(6), "MLI026");
}

TEST(AbecsMedia, LoadRecordCarriesOneChunk)
{
    MediaLoadRecRequest full;
    full.data = QByteArray(995, '\xAB');
    // The explicit 10 is needed because the literal contains a zero byte, where a length-less
    // constructor would stop. Four header bytes plus 995 of data reach 999, the largest
    // three-digit length.
    EXPECT_EQ(full.toRawRequest(true), QByteArray("MLR999\x00\x0F\x03\xE3", 10) + full.data);

    MediaLoadRecRequest last;
    last.data = "0123456789";
    EXPECT_EQ(last.toRawRequest(true), QByteArray("MLR014\x00\x0F\x00\x0A", 10) + last.data);

    MediaLoadRecRequest tooLong;
    tooLong.data = QByteArray(1000, 'x');
    // Data past 995 bytes is cut off, so the caller has to split a file into chunks.
    EXPECT_EQ(tooLong.toRawRequest(true).size(), 6 + 4 + 995);
}

TEST(AbecsMedia, BareAndNamedCommands)
{
    EXPECT_EQ(MediaLoadEndRequest().toRawRequest(true), "MLE");
    EXPECT_EQ(ListMediaFileRequest().toRawRequest(false), "LMF");

    DeleteMediaFileRequest remove;
    remove.mediaNames = {"logo", "approved1"};
    // "approved1" has nine characters and loses the last one; two 12-byte items make 024.
    EXPECT_EQ(remove.toRawRequest(true), tlvCommand("DMF", {item(0x001E, "LOGO    "), item(0x001E, "APPROVED")}));
    EXPECT_EQ(remove.toRawRequest(true).left(6), "DMF024");

    DisplayMediaRequest show;
    show.mediaName = "promotions";
    EXPECT_EQ(show.toRawRequest(false), QByteArray("DSI012\x00\x1E\x00\x08", 10) + "PROMOTIO");
}

TEST(AbecsMedia, RepliesCarryTheirStatus)
{
    using Reader = std::function<int(const QByteArray &)>;
    const struct
    {
        const char *id;
        Reader read;
    } readers[] = {
        {"MLI", [](const QByteArray &raw) { return MediaLoadInitResponse().fromRawResponse(raw).result.code; }},
        {"MLR", [](const QByteArray &raw) { return MediaLoadRecResponse().fromRawResponse(raw).result.code; }},
        {"MLE", [](const QByteArray &raw) { return MediaLoadEndResponse().fromRawResponse(raw).result.code; }},
        {"LMF", [](const QByteArray &raw) { return ListMediaFileResponse().fromRawResponse(raw).result.code; }},
        {"DMF", [](const QByteArray &raw) { return DeleteMediaFileResponse().fromRawResponse(raw).result.code; }},
        {"DSI", [](const QByteArray &raw) { return DisplayMediaResponse().fromRawResponse(raw).result.code; }},
    };
    for (const auto &r : readers) {
        const QByteArray id(r.id);
        EXPECT_EQ(r.read(id + "000000"), 0) << r.id;
        EXPECT_EQ(r.read(id + "102"), 102) << r.id;
        // A reply under the id ERR is accepted for each of these commands and keeps its own
        // status.
        EXPECT_EQ(r.read("ERR010"), 10) << r.id;
        EXPECT_EQ(r.read(id), -1) << r.id;             // no status
        EXPECT_EQ(r.read(id + "0"), -1) << r.id;       // cut inside the status
        EXPECT_EQ(r.read(id + "abc000"), -1) << r.id;
        EXPECT_EQ(r.read(QByteArray(id == "DSI" ? "MLI" : "DSI") + "000000"), -1) << r.id; // another command's
    }
}

TEST(AbecsMedia, ListedNamesLoseTheirFilling)
{
    ListMediaFileResponse listed;
    // Padding spaces are removed on reading, the reverse of what the requests do.
    listed.fromRawResponse(tlvReply("LMF", "000", {item(0x805E, "LOGO    "), item(0x805E, "APPROVED")}));
    EXPECT_EQ(listed.result.code, 0);
    EXPECT_EQ(listed.mediaNames, (QList<QByteArray>{"LOGO", "APPROVED"}));

    ListMediaFileResponse none;
    none.fromRawResponse(tlvReply("LMF", "000", {}));
    EXPECT_EQ(none.result.code, 0);
    EXPECT_TRUE(none.mediaNames.isEmpty());
}
