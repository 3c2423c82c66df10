// The link over the ABECS shared library: request splitting, command dispatch, reply
// building, polling with notifications and abort, and the library's callbacks to the host.

#include "AbecsTestSupport.h"

#include "TarvexPayment/Controller/Communication/AbecsPosProtocol.h"
#include "TarvexPayment/Controller/Communication/PPCompWrapper.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Controller/Core/PaymentDevice.h"
#include "TarvexPayment/Model/DataContracts/Abecs/PromptCommands.h"
#include "TarvexPayment/Model/DataContracts/Abecs/SessionCommands.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tarvex;
using namespace std::chrono_literals;

namespace {

// One recorded library call. The arguments are byte arrays built from the C strings, so they are
// copies that stay readable after the caller's buffers are gone.
struct Call
{
    std::string name;
    QList<QByteArray> args;
};

// A library whose answers the test scripts: each function returns the next code queued under
// its name (0 when none is queued); output functions write `output` (when set) and poll
// functions write `notification` when they return 2.
class ScriptedLibrary : public PPCompWrapper
{
public:
    // Keeps the callbacks so that a test can call them just as the library would. It counts in
    // initCalls and not in calls, so the recorded call lists hold no entry for the registration.
    int ppInitLib(PPTestCancelCallback testCancel, PPDisplayClearCallback displayClear, PPMessageCallback message,
                  PPMenuCallback menu, PPPinDataCallback pinData, PPLedCallback led) const override
    {
        // The first field is the record's own size, followed by the six function pointers in
        // declaration order.
        record = {sizeof(PPCompInitLibRecord), testCancel, displayClear, message, menu, pinData, led};
        ++initCalls;
        return 0;
    }
    int ppOpen() const override { return simple("ppOpen", {}); }
    int ppClose(const char *in) const override { return simple("ppClose", {in}); }
    int ppAbort() const override { return simple("ppAbort", {}); }
    int ppGetInfo(const char *in, char *out) const override { return withOutput("ppGetInfo", {in}, out); }
    int ppStartGetPIN(const char *in) const override { return simple("ppStartGetPIN", {in}); }
    // Long-running commands come as a pair: the start function takes the input, and this kind of
    // function is called again until it returns something other than 1 or 2.
    int ppGetPIN(char *out, char *note) const override { return poll("ppGetPIN", out, note); }
    int ppStartCheckEvent(const char *in) const override { return simple("ppStartCheckEvent", {in}); }
    // This function has no notification buffer, so a 2 from here carries no text.
    int ppCheckEvent(char *out) const override { return poll("ppCheckEvent", out, nullptr); }
    int ppEncryptBuffer(const char *in, char *out) const override { return withOutput("ppEncryptBuffer", {in}, out); }
    int ppGetDUKPT(const char *in, char *out) const override { return withOutput("ppGetDUKPT", {in}, out); }
    int ppStartRemoveCard(const char *in) const override { return simple("ppStartRemoveCard", {in}); }
    // The reverse case: there is room for a notification but none for output.
    int ppRemoveCard(char *note) const override { return poll("ppRemoveCard", nullptr, note); }
    int ppStartGenericCmd(const char *in) const override { return simple("ppStartGenericCmd", {in}); }
    int ppGenericCmd(char *out, char *note) const override { return poll("ppGenericCmd", out, note); }
    int ppStartGetCard(const char *in) const override { return simple("ppStartGetCard", {in}); }
    int ppGetCard(char *out, char *note) const override { return poll("ppGetCard", out, note); }
    int ppChangeParameter(const char *in) const override { return simple("ppChangeParameter", {in}); }
    int ppStartGoOnChip(const char *a, const char *b, const char *c) const override
    {
        return simple("ppStartGoOnChip", {a, b, c});
    }
    int ppGoOnChip(char *out, char *note) const override { return poll("ppGoOnChip", out, note); }
    int ppFinishChip(const char *a, const char *b, char *out) const override
    {
        return withOutput("ppFinishChip", {a, b}, out);
    }
    int ppTableLoadInit(const char *in) const override { return simple("ppTableLoadInit", {in}); }
    int ppTableLoadRec(const char *in) const override { return simple("ppTableLoadRec", {in}); }
    int ppTableLoadEnd() const override { return simple("ppTableLoadEnd", {}); }
    int ppGetTimeStamp(const char *in, char *out) const override { return withOutput("ppGetTimeStamp", {in}, out); }

    // Adds codes behind those still waiting under the name. It takes the mutex itself, so it must
    // not be called with the mutex held.
    void queue(const std::string &name, std::initializer_list<int> codes) const
    {
        std::lock_guard lock(mutex);
        for (int code : codes)
            returns[name].push_back(code);
    }
    std::vector<std::string> callNames() const
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const Call &c : calls)
            names.push_back(c.name);
        return names;
    }
    int count(const std::string &name) const
    {
        std::lock_guard lock(mutex);
        return int(std::count_if(calls.begin(), calls.end(), [&](const Call &c) { return c.name == name; }));
    }

    // The library interface is const, so what the fake records has to be mutable.
    mutable std::vector<Call> calls;
    mutable PPCompInitLibRecord record;
    mutable int initCalls = 0;
    // Shared by the functions with an output buffer, whatever their name. It stays set until a
    // test clears it, so it also reaches later commands in the same test.
    QByteArray output;
    QByteArray notification;
    // Run at every poll, after the code was chosen (e.g. to ask for an abort meanwhile).
    std::function<void(int poll)> onPoll;

private:
    // Takes the oldest code queued under the name. An empty queue means 0, so a poll with no
    // script ends at once instead of looping.
    int next(const std::string &name) const
    {
        std::lock_guard lock(mutex);
        auto &queued = returns[name];
        if (queued.empty())
            return 0;
        const int code = queued.front();
        queued.erase(queued.begin());
        return code;
    }
    void add(const std::string &name, QList<QByteArray> args) const
    {
        std::lock_guard lock(mutex);
        calls.push_back({name, std::move(args)});
    }
    int simple(const std::string &name, QList<QByteArray> args) const
    {
        add(name, std::move(args));
        return next(name);
    }
    // Writes the output whatever code is returned next. A failing call therefore leaves data in
    // the buffer too, which lets the tests show that the reply drops it.
    int withOutput(const std::string &name, QList<QByteArray> args, char *out) const
    {
        add(name, std::move(args));
        // No terminator is copied: the text ends only where the caller's buffer already holds a
        // zero. This also lets an output of exactly outputSize bytes fill the buffer without going
        // past it.
        if (!output.isEmpty())
            std::memcpy(out, output.constData(), size_t(output.size()));
        return next(name);
    }
    // Records the poll before choosing its code, so count already includes the current poll when
    // onPoll receives it.
    int poll(const std::string &name, char *out, char *note) const
    {
        add(name, {});
        const int code = next(name);
        // The extra byte is the terminator that QByteArray keeps behind its data, so an empty
        // notification still arrives as a valid empty string.
        if (code == 2 && note)
            std::memcpy(note, notification.constData(), size_t(notification.size()) + 1);
        // 1 and 2 mean the command is still running. Other codes end it and write the output,
        // failures included.
        if (code != 2 && code != 1 && out && !output.isEmpty())
            std::memcpy(out, output.constData(), size_t(output.size()));
        // The hook runs with the mutex released. It may call queue or count, which lock the mutex
        // again; std::mutex is not recursive, so holding it here would deadlock.
        if (onPoll)
            onPoll(count(name));
        return code;
    }

    mutable std::mutex mutex;
    // Codes still to be returned, oldest first, under the function name. Looking up an unknown
    // name creates an empty queue.
    mutable std::map<std::string, std::vector<int>> returns;
};

// Host callbacks that record what reaches them and answer as scripted.
class RecordingCallbacks : public IPaymentCallbacks
{
public:
    // Keeps the status and command next to the text, so a test can check which command a message
    // was reported under.
    struct Notification
    {
        QString text;
        TransactionStatus::CODE status;
        AbecsCommandsEnum::CODE command;
    };

    void setDevice(IPaymentDevice &) override {}
    // The notification is stored before the scripted answer is returned, so it is recorded even
    // when the answer is empty.
    std::optional<int> notify(const QString &text, TransactionStatus::CODE status,
                              AbecsCommandsEnum::CODE command) override
    {
        std::lock_guard lock(mutex);
        notifications.push_back({text, status, command});
        return notifyAnswer;
    }
    std::optional<int> getMenuSelection(const GetMenuSelectionRequest &request) override
    {
        menuTitle = request.title;
        menuOptions = request.options;
        menuTimeout = request.timeout;
        return menuAnswer;
    }
    std::optional<int> pinData(const QString &message, int digits) override
    {
        pinMessages.push_back({message, digits});
        return pinAnswer;
    }
    std::optional<int> blinkLeds(int pattern) override
    {
        leds.push_back(pattern);
        return ledAnswer;
    }

    std::vector<Notification> notificationsSeen()
    {
        std::lock_guard lock(mutex);
        return notifications;
    }

    std::mutex mutex;
    std::vector<Notification> notifications;
    // Empty means that the host gives no answer, which the library's callback turns into 0. The
    // menu, PIN and LED answers below work the same way.
    std::optional<int> notifyAnswer;
    QString menuTitle;
    QStringList menuOptions;
    std::optional<quint8> menuTimeout;
    std::optional<int> menuAnswer;
    std::vector<std::pair<QString, int>> pinMessages;
    std::optional<int> pinAnswer;
    std::vector<int> leds;
    std::optional<int> ledAnswer;
};

// Gives each test a fresh protocol over a scripted library and a recording host. The library is
// declared before the protocol because the protocol is constructed with it and registers its
// callbacks there; members are destroyed in reverse order, so the library also outlives the
// protocol.
class AbecsPosProtocolTest : public ::testing::Test
{
protected:
    AbecsPosProtocolTest()
    {
        // Pauses are noted and not waited for. Polling tests run without delay and can check both
        // the number and the length of the pauses.
        protocol.setSleepFunction([this](std::chrono::milliseconds pause) { sleeps.push_back(pause); });
    }

    std::shared_ptr<RecordingCallbacks> callbacks = std::make_shared<RecordingCallbacks>();
    ScriptedLibrary library;
    AbecsPosProtocol protocol{callbacks, library};
    std::vector<std::chrono::milliseconds> sleeps;
};

} // namespace

// The first three bytes are the command id and are skipped. Then "GOC005ABCDE002XY000" is read as
// 005 and ABCDE, 002 and XY, 000 and an empty block. In "GINab1XYZ002QQ" neither ab1 nor XYZ is a
// number, so each gives an empty block before 002 takes QQ.
TEST(AbecsPosSplit, BlocksFollowTheirThreeDigitLengths)
{
    const struct
    {
        QByteArray request;
        QList<QByteArray> blocks;
    } cases[] = {
        {"GOC005ABCDE002XY000", {"ABCDE", "XY", ""}},
        {"GIN00200", {"00"}},
        {"GIN", {}},
        {"GIN000", {""}},
        {"GIN010ABC", {"ABC"}},             // a length beyond the end takes the rest
        {"GINab1XYZ002QQ", {"", "", "QQ"}}, // no number: an empty block, three bytes on
        {"GIN-01XYZ", {"", ""}},
        {"GIN00", {""}},                    // a cut length field is no number either
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitRequest(c.request), c.blocks) << c.request.constData();
}

// Uses the base class itself as the library: its functions report success and write no output.
// Status 018 then marks a command without a library function, and 019 one with fewer blocks than
// its function needs, such as GOC with two of its three. An empty block counts as present, so
// "RMC000" is accepted.
TEST(AbecsPosStubLibrary, MappedCommandsSucceedWithoutDataAndOthersAreNotSupported)
{
    auto callbacks = std::make_shared<RecordingCallbacks>();
    PPCompWrapper stubLibrary;
    AbecsPosProtocol protocol(callbacks, stubLibrary);

    const struct
    {
        QByteArray request;
        QByteArray reply;
    } cases[] = {
        {"OPN0011", "OPN000"},
        {"GIN00200", "GIN000"},
        {"CLO005HELLO", "CLO000"},
        {"GCR003abc", "GCR000"},
        {"CKE0041100", "CKE000"},
        {"GOC005ABCDE002XY000", "GOC000"},
        {"FNC001a001b", "FNC000"},
        {"TLE", "TLE000"},
        {"RMC000", "RMC000"},
        // Commands the library has no function for must never read as success.
        {"DSP005HELLO", "DSP018"},
        {"MNU010abcdefghij", "MNU018"},
        {"GCD000", "GCD018"},
        {"XYZ", "XYZ018"},
        // Too few parameter blocks: refused before the library is called.
        {"GOC005ABCDE002XY", "GOC019"},
        {"FNC001a", "FNC019"},
        {"GIN", "GIN019"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(protocol.send(c.request), c.reply) << c.request.constData();

    // What the link reports about itself over this library: no secure session, no pinpad device
    // object, and a reconnect that succeeds.
    EXPECT_EQ(protocol.deviceType(), DeviceType::Pos);
    EXPECT_FALSE(protocol.isSecureCommunicationActive());
    EXPECT_EQ(protocol.getPinpadDevice(), nullptr);
    EXPECT_TRUE(protocol.reconnect());
}

// Joins the two ends: the refusal built by send must be understood by the response class as the
// same number, 18, and not as an unreadable reply (-1).
TEST(AbecsPosStubLibrary, UnmappedCommandReadsAsAFailureInTheReplyReader)
{
    PPCompWrapper stubLibrary;
    AbecsPosProtocol protocol(nullptr, stubLibrary);
    DisplayResponse response;
    response.fromRawResponse(protocol.send("DSP032" + QByteArray(32, ' ')));
    EXPECT_EQ(response.result.code, AbecsPosProtocol::notSupportedStatus);
}

// Ties each command id to its library functions, in call order, to the blocks passed on and to the
// command announced to the host. CLX shares ppClose with CLO, and GIX shares ppGetInfo with GIN.
// Commands with a start function are followed by one poll, since nothing is queued and the first
// poll returns 0.
TEST_F(AbecsPosProtocolTest, EachCommandReachesItsLibraryFunctionsWithItsBlocks)
{
    const struct
    {
        QByteArray request;
        std::vector<std::string> calls;
        QList<QByteArray> firstArgs;
        AbecsCommandsEnum::CODE command;
    } cases[] = {
        {"OPN0011", {"ppOpen"}, {}, AbecsCommandsEnum::OPEN},
        {"CLO005HELLO", {"ppClose"}, {"HELLO"}, AbecsCommandsEnum::CLOSE},
        {"CLX003abc", {"ppClose"}, {"abc"}, AbecsCommandsEnum::CLOSE},
        {"GIN00200", {"ppGetInfo"}, {"00"}, AbecsCommandsEnum::GET_TERMINAL_INFO},
        {"GIX00203", {"ppGetInfo"}, {"03"}, AbecsCommandsEnum::GET_TERMINAL_INFO},
        {"GCR003abc", {"ppStartGetCard", "ppGetCard"}, {"abc"}, AbecsCommandsEnum::GET_CARD},
        {"GPN002pn", {"ppStartGetPIN", "ppGetPIN"}, {"pn"}, AbecsCommandsEnum::GET_PIN},
        {"CKE0041100", {"ppStartCheckEvent", "ppCheckEvent"}, {"1100"}, AbecsCommandsEnum::CHECK_EVENT},
        {"GOC005ABCDE002XY000", {"ppStartGoOnChip", "ppGoOnChip"}, {"ABCDE", "XY", ""}, AbecsCommandsEnum::GO_ON_CHIP},
        {"FCX002ab003cde", {"ppFinishChip"}, {"ab", "cde"}, AbecsCommandsEnum::FINISH_CHIP},
        {"ENB002in", {"ppEncryptBuffer"}, {"in"}, AbecsCommandsEnum::ENCRYPT_BUFFER},
        {"CNG002cn", {"ppChangeParameter"}, {"cn"}, AbecsCommandsEnum::CHANGE_EMV_PARAMETER},
        {"RMC002rm", {"ppStartRemoveCard", "ppRemoveCard"}, {"rm"}, AbecsCommandsEnum::REMOVE_CARD},
        {"TLI002ti", {"ppTableLoadInit"}, {"ti"}, AbecsCommandsEnum::TABLE_LOAD_INIT},
        {"TLR002tr", {"ppTableLoadRec"}, {"tr"}, AbecsCommandsEnum::TABLE_LOAD_RECORD},
        {"TLE", {"ppTableLoadEnd"}, {}, AbecsCommandsEnum::TABLE_LOAD_END},
        {"GTS00201", {"ppGetTimeStamp"}, {"01"}, AbecsCommandsEnum::GET_TABLE_VERSION},
        {"GDU002du", {"ppGetDUKPT"}, {"du"}, AbecsCommandsEnum::GET_DUKPT},
        {"GEN002ge", {"ppStartGenericCmd", "ppGenericCmd"}, {"ge"}, AbecsCommandsEnum::GENERIC},
    };
    for (const auto &c : cases) {
        // The same library serves the whole table, so calls of the previous row must go first.
        library.calls.clear();
        EXPECT_EQ(protocol.send(c.request), c.request.left(3) + "000") << c.request.constData();
        EXPECT_EQ(library.callNames(), c.calls) << c.request.constData();
        // Stops the test here if nothing was called, because front on an empty vector is
        // undefined.
        ASSERT_FALSE(library.calls.empty());
        // Only the first call is compared: the poll functions record no arguments.
        EXPECT_EQ(library.calls.front().args, c.firstArgs) << c.request.constData();
        // The value is static and is still set after send has returned, so it can be read here.
        EXPECT_EQ(AbecsPosProtocol::currentCommmand.load(), c.command) << c.request.constData();
    }
}

TEST_F(AbecsPosProtocolTest, ReplyCarriesTheOutputOnlyOnSuccess)
{
    library.output = "ABC";
    // After the status comes a block with its own three-digit length: 000, 003, ABC.
    EXPECT_EQ(protocol.send("GIN00200"), "GIN000003ABC");

    // The fake writes ABC for this call as well, so a reply of just "GIN031" shows that output is
    // dropped on failure.
    library.queue("ppGetInfo", {31});
    EXPECT_EQ(protocol.send("GIN00200"), "GIN031");

    // A status of more than three digits is written whole, never cut.
    library.queue("ppGetInfo", {1234});
    EXPECT_EQ(protocol.send("GIN00200"), "GIN1234");
}

TEST_F(AbecsPosProtocolTest, OutputWithoutTerminatorIsReadOnlyUpToTheBufferEnd)
{
    // A library that breaks the contract and fills the whole buffer: the reply takes the
    // buffer and nothing behind it.
    library.output = QByteArray(PPCompWrapper::outputSize, 'A');
    const QByteArray reply = protocol.send("GIN00200");
    // The length is written with as many digits as it needs: 1024 takes four and is not cut to
    // three.
    EXPECT_EQ(reply, "GIN0001024" + QByteArray(PPCompWrapper::outputSize, 'A'));
}

TEST_F(AbecsPosProtocolTest, PollingWaitsBetweenPollsAndRelaysNotifications)
{
    library.queue("ppGetCard", {1, 1, 1, 0});
    library.output = "CARD";
    EXPECT_EQ(protocol.send("GCR003abc"), "GCR000004CARD");
    // One pause of 200 ms follows each of the three "still processing" codes; the final 0 adds
    // none.
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>(3, 200ms)));
    EXPECT_TRUE(callbacks->notifications.empty());

    sleeps.clear();
    // With no output the reply ends after the status: "GCR000", without a 000 length block.
    library.output.clear();
    library.notification = "INSIRA O CARTAO";
    library.queue("ppGetCard", {2, 1, 0});
    EXPECT_EQ(protocol.send("GCR003abc"), "GCR000");
    ASSERT_EQ(callbacks->notifications.size(), 1u);
    // The library's text comes without accents, and the host receives CARTÃO for CARTAO.
    EXPECT_EQ(callbacks->notifications[0].text, QStringLiteral("INSIRA O CARTÃO"));
    EXPECT_EQ(callbacks->notifications[0].status, TransactionStatus::UNDEFINED);
    EXPECT_EQ(callbacks->notifications[0].command, AbecsCommandsEnum::GET_CARD);
    // The 2 and the 1 are each followed by a pause, so a notification does not lead straight to
    // the next poll.
    EXPECT_EQ(sleeps.size(), 2u);
}

// The event poll has no notification buffer, so the scripted text has nowhere to go. The host is
// still told that something happened, with an empty text.
TEST_F(AbecsPosProtocolTest, EventPollRelaysAnEmptyNotification)
{
    library.notification = "IGNORED";
    library.queue("ppCheckEvent", {2, 0});
    EXPECT_EQ(protocol.send("CKE0041100"), "CKE000");
    ASSERT_EQ(callbacks->notifications.size(), 1u);
    EXPECT_TRUE(callbacks->notifications[0].text.isEmpty());
    EXPECT_EQ(callbacks->notifications[0].command, AbecsCommandsEnum::CHECK_EVENT);
}

TEST_F(AbecsPosProtocolTest, StartOrPollFailureEndsTheCommand)
{
    library.queue("ppStartGetPIN", {11});
    EXPECT_EQ(protocol.send("GPN002pn"), "GPN011");
    // A failed start means nothing is running, so the poll function must not be called.
    EXPECT_EQ(library.count("ppGetPIN"), 0);

    library.output = "IGNORED";
    library.queue("ppGetPIN", {1, 43});
    EXPECT_EQ(protocol.send("GPN002pn"), "GPN043");
    // The library ended the command itself with 43, so there is nothing left to cancel.
    EXPECT_EQ(library.count("ppAbort"), 0);
}

// The abort arrives during a poll, whatever that poll returns: still processing, a notification or
// even success. The reply has status 013 in each case, and ppAbort is called once.
TEST_F(AbecsPosProtocolTest, AbortDuringPollingCancelsOnceAndDropsTheOutput)
{
    const struct
    {
        const char *name;
        std::initializer_list<int> codes;
    } cases[] = {
        {"still processing", {1, 1, 1}},
        {"after a notification", {2, 2}},
        {"completed meanwhile", {1, 0}},
    };
    for (const auto &c : cases) {
        // The hook compares its argument with the number of calls recorded under the name, so the
        // count has to start from zero for each row.
        library.calls.clear();
        library.output = "DATA";
        library.queue("ppGetCard", c.codes);
        // The abort comes while the last scripted poll runs.
        library.onPoll = [&](int poll) {
            if (poll == int(c.codes.size()))
                protocol.requestAbort();
        };
        // Were the abort missed, the next poll would find the queue empty and return 0, and the
        // reply would be "GCR000004DATA". In the last row the poll had already returned 0 with its
        // data, and the abort still wins.
        EXPECT_EQ(protocol.send("GCR003abc"), "GCR013") << c.name;
        EXPECT_EQ(library.count("ppAbort"), 1) << c.name;
        // Removed before the next send, which has to run without an abort.
        library.onPoll = nullptr;
        // The abort was carried out: the next command runs normally.
        library.output.clear();
        library.queue("ppGetCard", {0});
        EXPECT_EQ(protocol.send("GCR003abc"), "GCR000") << c.name;
        // The calls were not cleared between the two sends, so a count of 1 covers both and shows
        // no second ppAbort.
        EXPECT_EQ(library.count("ppAbort"), 1) << c.name;
    }
}

// An abort applies to the command in progress. The queued 1 makes the command go round once more,
// where a leftover request would turn the reply into 013.
TEST_F(AbecsPosProtocolTest, AbortBeforeSendIsForgotten)
{
    protocol.requestAbort();
    library.queue("ppGetCard", {1, 0});
    EXPECT_EQ(protocol.send("GCR003abc"), "GCR000");
    EXPECT_EQ(library.count("ppAbort"), 0);
}

// The queue is refilled at each poll, so the command has no end of its own and only the abort from
// the second thread can finish it.
TEST_F(AbecsPosProtocolTest, AbortFromAnotherThreadEndsAnEndlessPoll)
{
    // A short real pause replaces the recording one, which would return at once and leave the
    // polling loop spinning.
    protocol.setSleepFunction([](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); });
    // Written by the polling thread and read by the aborting one, hence atomic.
    std::atomic<int> polls{0};
    library.onPoll = [&](int) {
        ++polls;
        library.queue("ppGetCard", {1});
    };
    library.queue("ppGetCard", {1});
    std::thread aborter([&] {
        // Waits until polling is under way: an abort asked for before send begins is forgotten,
        // and the command would then go on.
        while (polls.load() < 3)
            std::this_thread::sleep_for(1ms);
        protocol.requestAbort();
    });
    const QByteArray reply = protocol.send("GCR003abc");
    // The thread has to be joined before it goes out of scope, since destroying a joinable
    // std::thread ends the program.
    aborter.join();
    EXPECT_EQ(reply, "GCR013");
    EXPECT_EQ(library.count("ppAbort"), 1);
}

// The log must name the command and its status but not repeat the request's parameters. The status
// is logged as a plain number, 11, without the zero padding used in replies.
TEST_F(AbecsPosProtocolTest, FailedRequestIsLoggedAsIdAndStatusOnly)
{
    // Created before the command is sent, so that the messages written during send are captured.
    abecstest::LogCapture log;
    library.queue("ppStartGetCard", {11});
    protocol.send("GCR0195448280000000007");
    EXPECT_TRUE(log.text().contains(QStringLiteral("Request: GCR status 11"))) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QStringLiteral("5448280000000007")));
}

// Calls the registered function pointers directly, playing the library's part. They take no
// context argument, so they find the protocol through AbecsPosProtocol::instance.
TEST_F(AbecsPosProtocolTest, ConstructionRegistersSixCallbacksThatReachTheHost)
{
    EXPECT_EQ(library.initCalls, 1);
    EXPECT_EQ(AbecsPosProtocol::instance(), &protocol);
    const PPCompInitLibRecord &r = library.record;
    EXPECT_EQ(r.size, sizeof(PPCompInitLibRecord));
    // The size field and six function pointers must fill seven pointer-sized slots with no padding
    // between them.
    EXPECT_EQ(r.size, 7 * sizeof(void *));
    // The calls below go through these pointers, so a missing one has to stop the test here.
    ASSERT_TRUE(r.testCancel && r.displayClear && r.message && r.menu && r.pinData && r.led);

    EXPECT_EQ(r.testCancel(), 0);
    EXPECT_EQ(r.displayClear(), 0);

    // Sets the current command, so that the message callback below reports its text under GET_PIN.
    protocol.send("GPN002pn");
    QByteArray text = "RETIRE O CARTAO";
    // The host's answer is handed back to the library as it is; with no answer the callback
    // returns 0.
    callbacks->notifyAnswer = 7;
    EXPECT_EQ(r.message(text.data()), 7);
    callbacks->notifyAnswer.reset();
    EXPECT_EQ(r.message(text.data()), 0);
    ASSERT_EQ(callbacks->notifications.size(), 2u);
    EXPECT_EQ(callbacks->notifications[0].text, QStringLiteral("RETIRE O CARTÃO"));
    EXPECT_EQ(callbacks->notifications[0].command, AbecsCommandsEnum::GET_PIN);
    // A null message is tolerated and answered with 0.
    EXPECT_EQ(r.message(nullptr), 0);

    QByteArray pinText = "Digite a senha";
    callbacks->pinAnswer = 1;
    EXPECT_EQ(r.pinData(pinText.data(), 4), 1);
    ASSERT_EQ(callbacks->pinMessages.size(), 1u);
    EXPECT_EQ(callbacks->pinMessages[0], std::make_pair(QStringLiteral("Digite a senha"), 4));

    EXPECT_EQ(r.led(3), 0);
    callbacks->ledAnswer = 9;
    EXPECT_EQ(r.led(5), 9);
    EXPECT_EQ(callbacks->leds, (std::vector<int>{3, 5}));
}

// Covers the conversion from the C arguments to the host's request: UTF-8 texts, the option count
// and the timeout.
TEST_F(AbecsPosProtocolTest, MenuCallbackBuildsTheHostRequest)
{
    QByteArray title = "Forma de pagamento";
    // The literal is split because a hex escape takes in as many hex digits as follow: the d of
    // "dito" would become part of \xa9. The b of "bito" is separated for the same reason.
    QByteArray credit = "Cr\xc3\xa9" "dito";
    QByteArray debit = "D\xc3\xa9" "bito";
    char *options[] = {credit.data(), debit.data()};
    const PPCompInitLibRecord &r = library.record;

    callbacks->menuAnswer = 2;
    // The host's timeout is a quint8, so 300 is limited to 255 and does not wrap round to 44.
    EXPECT_EQ(r.menu(title.data(), options, 2, 300), 2);
    EXPECT_EQ(callbacks->menuTitle, QStringLiteral("Forma de pagamento"));
    EXPECT_EQ(callbacks->menuOptions, (QStringList{QStringLiteral("Crédito"), QStringLiteral("Débito")}));
    EXPECT_EQ(callbacks->menuTimeout, std::optional<quint8>(255));

    callbacks->menuAnswer.reset();
    // The count decides how many options are read: with 1 the second entry is left out although
    // the array holds it.
    EXPECT_EQ(r.menu(title.data(), options, 1, 30), 0);
    EXPECT_EQ(callbacks->menuOptions, QStringList{QStringLiteral("Crédito")});
    EXPECT_EQ(callbacks->menuTimeout, std::optional<quint8>(30));

    r.menu(title.data(), options, 0, 30);
    EXPECT_TRUE(callbacks->menuOptions.isEmpty());
    // A null option array gives an empty list even though the count says 3, so the count alone
    // must not be used to read it.
    r.menu(title.data(), nullptr, 3, 30);
    EXPECT_TRUE(callbacks->menuOptions.isEmpty());
}

// Covers two reasons for having nobody to ask: a protocol built without a host, and no protocol at
// all.
TEST(AbecsPosCallbacks, CallbacksWithoutProtocolOrHostAnswerZero)
{
    QByteArray text = "CARTAO";
    PPCompInitLibRecord record;
    {
        ScriptedLibrary library;
        AbecsPosProtocol first(nullptr, library);
        // A copy, because the library and its record are destroyed at the end of this block while
        // the callbacks are still to be called.
        record = library.record;
        // No host callbacks: nothing to reach, nothing answered.
        EXPECT_EQ(record.message(text.data()), 0);
        EXPECT_EQ(record.menu(text.data(), nullptr, 0, 0), 0);
        EXPECT_EQ(record.pinData(text.data(), 1), 0);
        EXPECT_EQ(record.led(1), 0);
    }
    // The protocol is gone: a late callback finds none instead of a destroyed object.
    EXPECT_EQ(AbecsPosProtocol::instance(), nullptr);
    EXPECT_EQ(record.message(text.data()), 0);
    EXPECT_EQ(record.menu(text.data(), nullptr, 0, 0), 0);
    EXPECT_EQ(record.pinData(text.data(), 1), 0);
    EXPECT_EQ(record.led(1), 0);
}

// Two protocols share one library, and the one built last receives the callbacks.
TEST(AbecsPosCallbacks, TheLatestProtocolIsServed)
{
    auto firstHost = std::make_shared<RecordingCallbacks>();
    auto secondHost = std::make_shared<RecordingCallbacks>();
    ScriptedLibrary library;
    auto first = std::make_unique<AbecsPosProtocol>(firstHost, library);
    auto second = std::make_unique<AbecsPosProtocol>(secondHost, library);
    QByteArray text = "OLA";

    library.record.message(text.data());
    EXPECT_TRUE(firstHost->notifications.empty());
    EXPECT_EQ(secondHost->notifications.size(), 1u);

    // Dropping the older protocol leaves the newer one registered.
    first.reset();
    // The destructor of the older protocol must leave the registration alone when it belongs to
    // another object; otherwise the next message would reach no host.
    EXPECT_EQ(AbecsPosProtocol::instance(), second.get());
    library.record.message(text.data());
    EXPECT_EQ(secondHost->notifications.size(), 2u);
}

// Runs the whole path from the device through the protocol to the library. Opening succeeds
// without a session key, since this link has no secure communication.
TEST(AbecsPosDevice, PaymentDeviceOpensThePinpadThroughTheLibrary)
{
    auto host = std::make_shared<RecordingCallbacks>();
    ScriptedLibrary library;
    auto protocol = std::make_shared<AbecsPosProtocol>(host, library);
    PaymentDevice device(protocol, host);

    EXPECT_EQ(device.deviceType(), DeviceType::Pos);
    const OpenResponse opened = device.open();
    EXPECT_EQ(opened.result.code, 0);
    EXPECT_TRUE(device.isOpen());
    EXPECT_TRUE(opened.encryptedSessionKey.isEmpty());
    EXPECT_FALSE(protocol->isSecureCommunicationActive());
    // Opening first closes the pinpad and then opens it, in this order.
    EXPECT_EQ(library.callNames(), (std::vector<std::string>{"ppClose", "ppOpen"}));

    // The library has no display function: the device hears a refusal, not a success.
    EXPECT_EQ(device.display(QStringLiteral("OLA"), 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED).code,
              AbecsPosProtocol::notSupportedStatus);
}
