// PIN entry, buffer encryption, typed data and menus against the scripted PIN pad: what the
// host is told, where each prompt is asked (PIN pad, host, or the key-driven menu), what the
// answers become, and that typed personal data stays out of the log.

#include "AbecsTestSupport.h"
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <QMetaEnum>

using namespace tarvex;
using namespace devicetest;
using abecstest::item;
using abecstest::tlvReply;
using tarvex::test::PeerAction;

namespace {

// Laid out for a display of two lines with 16 columns. The first 16 characters are "INSIRA OS
// DADOS " and the remaining 11 hold "NA TELA" with four leading spaces, so the spaces inside the
// text matter.
const QString kOnScreen = QStringLiteral("INSIRA OS DADOS     NA TELA");

GetPinRequest pinRequest(bool showAmount, QList<GetPinRequest::Entry> entries = {})
{
    GetPinRequest request;
    request.amount = 1500;
    request.pan = QStringLiteral("4761739001010010");
    request.pinMethod = EncryptionKeyTypeEnum::DUKPT_TDES;
    request.showAmount = showAmount;
    request.entries = std::move(entries);
    return request;
}

// Without a minSize no lower limit applies to the answer, which the tests with other aims rely on.
GetClearDataRequest clearDataRequest(GetClearDataMessageIndex::CODE code, std::optional<quint8> minSize = {})
{
    GetClearDataRequest request;
    request.code = code;
    request.title = QStringLiteral("DIGITE O DADO");
    request.minSize = minSize;
    request.maxSize = 20;
    return request;
}

GetMenuSelectionRequest menuRequest(QStringList options, bool forceCallback = false)
{
    GetMenuSelectionRequest request;
    request.title = QStringLiteral("MENU");
    request.options = std::move(options);
    request.forceCallback = forceCallback;
    return request;
}

// For example, DOWN with code 3 gives "CKE000003003": status 000, length 003, event 0 and the key
// code 03.
QByteArray keyReply(int keyCode)
{
    return "CKE0000030" + numeric(keyCode, 2); // a key event and its two-digit code
}

// The length 032 is fixed, so callers must pass two halves that are already padded to 16 columns
// each; a shorter half gives an expectation that matches no real screen.
QByteArray screen(const QString &first, const QString &second)
{
    return "DSP032" + (first + second).toLatin1();
}

// Keeps the order of sending and repeated screens, so a test can check both which screens appeared
// and how often they were redrawn.
QList<QByteArray> screensShown(const PinpadRig &rig)
{
    QList<QByteArray> screens;
    for (const QByteArray &payload : rig.payloads()) {
        if (payload.startsWith("DSP"))
            screens.append(payload);
    }
    return screens;
}

} // namespace

// With the amount shown the host gets a fixed sentence. Otherwise it gets the prefix and the
// message of the entry, with the inner double space unchanged. Without entries the prefix stands
// alone, so the list must not be read blindly.
TEST(DeviceGetPin, TellsTheHostWhatThePinpadAsks)
{
    const GetPinRequest::Entry entry{4, 12, QStringLiteral("DIGITE A SENHA  DO CARTAO")};
    const struct
    {
        bool showAmount;
        QList<GetPinRequest::Entry> entries;
        QString told;
    } cases[] = {
        {true, {entry}, QStringLiteral("SOLICITE A SENHA")},
        {false, {entry}, QStringLiteral("SOLICITE: DIGITE A SENHA  DO CARTAO")},
        {false, {}, QStringLiteral("SOLICITE: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.told.toStdString());
        PinpadRig rig;
        rig.open();
        rig.peer.script("GPN", {PeerAction::reply(fixedReply("GPN", "000", "0123456789ABCDEF" "FFFF9876543210E00001"))});

        const GetPinResponse pin = rig.device.getPin(pinRequest(c.showAmount, c.entries));

        EXPECT_EQ(pin.result.code, 0);
        EXPECT_EQ(pin.pinBlock, QStringLiteral("0123456789ABCDEF"));
        EXPECT_EQ(rig.codes(), QList<QByteArray>{"GPN"});
        // Only the first notification is examined, so later ones do not disturb the test, but
        // there has to be one for first() to be valid.
        ASSERT_FALSE(rig.host->notifications().isEmpty());
        const auto note = rig.host->notifications().first();
        EXPECT_EQ(note.text, c.told);
        EXPECT_EQ(note.status, TransactionStatus::UNDEFINED);
        EXPECT_EQ(note.command, AbecsCommandsEnum::GET_PIN);
    }
}

// PIN entry has no separate command for the encrypted channel. The fixed-form GPN is used there
// too, and the last check shows that it nevertheless travels encrypted.
TEST(DeviceGetPin, IsAlwaysTheFixedFormAndStatusesComeBack)
{
    PinpadRig rig(true);
    rig.open();
    rig.peer.script("GPN", {PeerAction::reply("GPN013")});
    EXPECT_EQ(rig.device.getPin(pinRequest(true)).result.code, 13);
    ASSERT_EQ(rig.codes(), QList<QByteArray>{"GPN"});
    EXPECT_TRUE(rig.peer.commands().first().encrypted);
}

TEST(DeviceGetPin, PosTerminalsAreNotPromptedButStillTakeThePin)
{
    for (DeviceType::CODE type : {DeviceType::Pos, DeviceType::SmartPos}) {
        SCOPED_TRACE(int(type));
        auto host = std::make_shared<Host>();
        auto link = std::make_shared<ScriptedLink>(type, host);
        PaymentDevice device(link, host, 0ms);
        // The result is not examined, as no reply is scripted for GPN. What counts is that the
        // command goes out and the host hears nothing.
        device.getPin(pinRequest(true));
        EXPECT_TRUE(link->codes().contains("GPN"));
        EXPECT_TRUE(host->notifications().isEmpty());
    }
}

TEST(DeviceEncryptBuffer, FormFollowsTheChannel)
{
    EncryptBufferRequest request;
    request.input = QStringLiteral("0011223344556677");
    request.workingKey = QStringLiteral("0123456789ABCDEFFEDCBA9876543210");

    PinpadRig plain;
    plain.open();
    plain.device.encryptBuffer(request);
    EXPECT_EQ(plain.codes(), QList<QByteArray>{"ENB"});

    PinpadRig encrypted(true);
    encrypted.open();
    // The output comes from item 0x804E and is given as upper-case hex, so the bytes a1 b2 become
    // "A1B2".
    encrypted.peer.script("EBX", {PeerAction::reply(tlvReply("EBX", "000", {item(0x804C, QByteArray::fromHex("ffff01")),
                                                                             item(0x804E, QByteArray::fromHex("a1b2"))}))});
    const EncryptBufferResponse response = encrypted.device.encryptBuffer(request);
    EXPECT_EQ(encrypted.codes(), QList<QByteArray>{"EBX"});
    EXPECT_EQ(response.result.code, 0);
    EXPECT_EQ(response.output, QStringLiteral("A1B2"));
    // Encrypting a buffer asks nothing of the cardholder, so the host is not notified.
    EXPECT_TRUE(encrypted.host->notifications().isEmpty());

    // This rig is never opened, so the operation tries by itself, fails twice, and must return -1
    // with no output and without sending ENB.
    PinpadRig closed;
    closed.peer.script("OPN", {PeerAction::reply("XYZ000")});
    closed.peer.script("OPN", {PeerAction::reply("XYZ000")});
    const EncryptBufferResponse refused = closed.device.encryptBuffer(request);
    EXPECT_EQ(refused.result.code, -1);
    EXPECT_TRUE(refused.output.isEmpty());
    EXPECT_FALSE(closed.codes().contains("ENB"));
}

// Both conditions for typing on the PIN pad hold here: an encrypted channel and a prompt the PIN
// pad knows. The host is told what is being asked, but is not asked for the data itself.
TEST(DeviceGetClearData, AbecsPromptsAreTypedOnThePinpadOverTheChannel)
{
    PinpadRig rig(true);
    rig.open();
    rig.peer.script("GCD", {PeerAction::reply(tlvReply("GCD", "000", {item(0x804D, "12345678909")}))});

    const GetClearDataResponse typed = rig.device.getClearData(clearDataRequest(GetClearDataMessageIndex::CPF));

    EXPECT_EQ(typed.result.code, 0);
    EXPECT_EQ(typed.clearData, QStringLiteral("12345678909"));
    EXPECT_EQ(rig.codes(), QList<QByteArray>{"GCD"});
    EXPECT_EQ(rig.host->clearDataRequests, 0);
    ASSERT_EQ(rig.host->notifications().size(), 1);
    EXPECT_EQ(rig.host->notifications().first().text, QStringLiteral("SOLICITE: DIGITE O DADO"));
    EXPECT_EQ(rig.host->notifications().first().command, AbecsCommandsEnum::GET_CLEAR_DATA);
}

TEST(DeviceGetClearData, OwnPromptsAndPlainChannelAskTheHost)
{
    struct Case
    {
        const char *name;
        bool encrypted;
        GetClearDataMessageIndex::CODE code;
        std::optional<quint8> minSize;
        std::optional<QString> answer;
        int status;
        QString data;
    };
    // CPF_OR_CNPJ goes to the host even over the channel, and CPF does so on the plain one. With a
    // minimum of 11, the 10-digit answer gives status 13 but is still returned, so callers must
    // check the code before using the data. No answer at all gives 1001 and empty data.
    const Case cases[] = {
        {"own prompt over the channel", true, GetClearDataMessageIndex::CPF_OR_CNPJ, {}, QStringLiteral("12345678000199"),
         0, QStringLiteral("12345678000199")},
        {"plain channel", false, GetClearDataMessageIndex::CPF, 11, QStringLiteral("12345678909"), 0,
         QStringLiteral("12345678909")},
        {"answer too short", false, GetClearDataMessageIndex::CPF, 11, QStringLiteral("1234567890"), 13,
         QStringLiteral("1234567890")},
        {"no answer", false, GetClearDataMessageIndex::CPF, 11, std::nullopt, 1001, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PinpadRig rig(c.encrypted);
        rig.open();
        // An empty optional stands for a host that gives no answer, which is different from an
        // answer that is too short.
        rig.host->clearDataAnswer = c.answer;

        const GetClearDataResponse response = rig.device.getClearData(clearDataRequest(c.code, c.minSize));

        EXPECT_EQ(response.result.code, c.status);
        EXPECT_EQ(response.clearData, c.data);
        EXPECT_EQ(rig.host->clearDataRequests, 1);
        ASSERT_EQ(screensShown(rig).size(), 1);
        // The PIN pad only points the cardholder to the other screen, and the title of the request
        // does not appear on it. The second half is padded from 11 to 16 columns to fill the line.
        EXPECT_EQ(screensShown(rig).first(), screen(kOnScreen.left(16), kOnScreen.mid(16).leftJustified(16)));
        EXPECT_FALSE(rig.codes().contains("GCD"));
    }
}

// The screen comes first and the host second. If the PIN pad refuses the screen, its status 10 is
// returned and the prepared answer is never fetched.
TEST(DeviceGetClearData, ScreenRefusedMeansTheHostIsNotAsked)
{
    PinpadRig rig;
    rig.open();
    rig.peer.script("DSP", {PeerAction::reply("DSP010")});
    rig.host->clearDataAnswer = QStringLiteral("123");
    const GetClearDataResponse response = rig.device.getClearData(clearDataRequest(GetClearDataMessageIndex::CPF));
    EXPECT_EQ(response.result.code, 10);
    EXPECT_EQ(rig.host->clearDataRequests, 0);
}

TEST(DeviceGetClearData, TypedPersonalDataIsMaskedInTheLog)
{
    const QString typed = QStringLiteral("98765432100");
    // The test covers just the codes listed here, so a new prompt for personal data has to be
    // added to this list as well as to the masking. Month, year and similar short fields belong to
    // it too.
    const GetClearDataMessageIndex::CODE personal[] = {
        GetClearDataMessageIndex::CPF,           GetClearDataMessageIndex::CPF_RETYPE,
        GetClearDataMessageIndex::CNPJ,          GetClearDataMessageIndex::CNPJ_RETYPE,
        GetClearDataMessageIndex::CPF_OR_CNPJ,   GetClearDataMessageIndex::RG,
        GetClearDataMessageIndex::RG_RETYPE,     GetClearDataMessageIndex::PHONE,
        GetClearDataMessageIndex::PHONE_RETYPE,  GetClearDataMessageIndex::DDD_AND_PHONE,
        GetClearDataMessageIndex::DDD_AND_PHONE_RETYPE, GetClearDataMessageIndex::AUTOMOBILE_DRIVER_CODE,
        GetClearDataMessageIndex::CLIENT_ID,     GetClearDataMessageIndex::MONTH,
        GetClearDataMessageIndex::YEAR,          GetClearDataMessageIndex::CVV,
        GetClearDataMessageIndex::CARD_NUMBER,
    };
    PinpadRig rig;
    rig.open();
    rig.host->clearDataAnswer = typed;
    for (GetClearDataMessageIndex::CODE code : personal) {
        SCOPED_TRACE(int(code));
        // A new capture for each code, started before the call, keeps the lines of earlier prompts
        // from satisfying or failing the checks of this one.
        abecstest::LogCapture log;
        EXPECT_EQ(rig.device.getClearData(clearDataRequest(code)).clearData, typed);
        // The log names the prompt by its enum key, which the Qt meta-object system supplies.
        // Looking for the name followed by " -" shows that the entry is still written and only its
        // value is hidden.
        const QString name = QString::fromLatin1(QMetaEnum::fromType<GetClearDataMessageIndex::CODE>().valueToKey(code));
        EXPECT_TRUE(log.text().contains(name + QStringLiteral(" -"))) << log.text().toStdString();
        EXPECT_FALSE(log.text().contains(typed)) << log.text().toStdString();
    }

    // Data that identifies nobody is logged as typed, so the log still tells what happened.
    abecstest::LogCapture log;
    // The counterpart with the same typed digits: for this prompt the value follows the name
    // directly, as in "AUTOMOBILE_ODOMETER - 98765432100".
    rig.device.getClearData(clearDataRequest(GetClearDataMessageIndex::AUTOMOBILE_ODOMETER));
    EXPECT_TRUE(log.text().contains(QStringLiteral("AUTOMOBILE_ODOMETER - ") + typed));
}

// forceCallback wins over everything and leads to the host. Next comes the encrypted channel,
// which leads to the PIN pad's own menu with or without a GUI. On the plain channel a GUI means
// the host, and a console means the menu driven by keys.
TEST(DeviceGetMenuSelection, RoutesToPinpadHostOrKeyDrivenMenu)
{
    enum class Route { Host, Pinpad, Keys };
    const struct
    {
        const char *name;
        bool gui;
        bool encrypted;
        bool forceCallback;
        Route route;
    } cases[] = {
        {"GUI, plain", true, false, false, Route::Host},
        {"console, plain", false, false, false, Route::Keys},
        {"GUI, channel", true, true, false, Route::Pinpad},
        {"console, channel", false, true, false, Route::Pinpad},
        {"GUI, channel, forced", true, true, true, Route::Host},
        {"console, plain, forced", false, false, true, Route::Host},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PinpadRig rig(c.encrypted);
        rig.device.gui = c.gui;
        // The key-driven menu picks its keys by model. This model belongs to neither special
        // group, so DOWN moves on and the scripted DOWN and ENTER select option 2.
        rig.peer.script("GIN", {PeerAction::reply(identityReply("000", "PPC930", "SN0001"))});
        rig.open();
        // All three routes are prepared to give 2, so a wrong route would still return the right
        // index. The switch below tells them apart by the commands sent and by whether the host
        // was asked.
        rig.host->menuAnswer = 2;
        rig.peer.script("MNU", {PeerAction::reply(tlvReply("MNU", "000", {item(0x804D, "2")}))});
        rig.peer.script("CKE", {PeerAction::reply(keyReply(CheckEventKeyCode::DOWN))});
        rig.peer.script("CKE", {PeerAction::reply(keyReply(CheckEventKeyCode::ENTER))});

        const GetMenuSelectionResponse chosen =
            rig.device.getMenuSelection(menuRequest({QStringLiteral("A"), QStringLiteral("B")}, c.forceCallback));

        EXPECT_EQ(chosen.result.code, 0);
        EXPECT_EQ(chosen.selectedIndex, 2);
        switch (c.route) {
        case Route::Host:
            EXPECT_EQ(rig.host->menuRequests, 1);
            EXPECT_EQ(rig.codes(), QList<QByteArray>{"DSP"});
            // "SELECIONE: MENU" has 15 characters, so the payload is filled with spaces to 38: six
            // for the code and length, 32 for the screen.
            EXPECT_EQ(screensShown(rig).first(), screen(QStringLiteral("SELECIONE: MENU"), QString()).leftJustified(38, ' '));
            break;
        case Route::Pinpad:
            EXPECT_EQ(rig.host->menuRequests, 0);
            EXPECT_EQ(rig.codes(), QList<QByteArray>{"MNU"});
            ASSERT_FALSE(rig.host->notifications().isEmpty());
            EXPECT_EQ(rig.host->notificationTexts().first(), QStringLiteral("AGUARDANDO SELEÇÃO\n NO PINPAD"));
            EXPECT_EQ(rig.host->notifications().first().command, AbecsCommandsEnum::GET_MENU_SELECTION);
            break;
        case Route::Keys:
            EXPECT_EQ(rig.host->menuRequests, 0);
            // The key-driven menu also draws screens, so the list is searched for CKE instead of
            // being compared as a whole.
            EXPECT_TRUE(rig.codes().contains("CKE"));
            break;
        }
    }
}

// For these device types the host is asked whatever the channel and the GUI flag say. The settings
// chosen here would send a PIN pad to MNU.
TEST(DeviceGetMenuSelection, PosTerminalsAskTheHostEvenOverTheChannel)
{
    for (DeviceType::CODE type : {DeviceType::Pos, DeviceType::SmartPos}) {
        SCOPED_TRACE(int(type));
        auto host = std::make_shared<Host>();
        host->menuAnswer = 1;
        auto link = std::make_shared<ScriptedLink>(type, host);
        TestDevice device(link, host, 0ms);
        device.gui = false;
        device.open();
        // Setting a key on the link switches it to the encrypted channel; without it the absence
        // of MNU would prove nothing.
        link->setEncryptionKey(QByteArray(16, 'k'));

        const GetMenuSelectionResponse chosen = device.getMenuSelection(menuRequest({QStringLiteral("A")}));
        EXPECT_EQ(chosen.selectedIndex, 1);
        EXPECT_EQ(host->menuRequests, 1);
        EXPECT_FALSE(link->codes().contains("MNU"));
    }
}

TEST(DeviceGetMenuSelection, HostAnswers)
{
    // Selections count from 1, so 3 is the last of the three options. A host without an answer
    // gives 1001 with index 0, while its -1 becomes status 13 with index -1. The index alone
    // therefore does not identify a failure uniformly; the code does.
    const struct
    {
        std::optional<int> answer;
        int status;
        int selected;
    } cases[] = {
        {std::nullopt, 1001, 0},
        {-1, 13, -1},
        {3, 0, 3},
    };
    for (const auto &c : cases) {
        PinpadRig rig;
        rig.open();
        rig.host->menuAnswer = c.answer;
        const GetMenuSelectionResponse chosen =
            rig.device.getMenuSelection(menuRequest({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        EXPECT_EQ(chosen.result.code, c.status);
        EXPECT_EQ(chosen.selectedIndex, c.selected);
    }

    PinpadRig refused;
    refused.open();
    refused.peer.script("DSP", {PeerAction::reply("DSP010")});
    refused.host->menuAnswer = 1;
    // The prompt screen is refused, so its status ends the selection and the host's prepared
    // answer 1 is not used.
    const GetMenuSelectionResponse chosen = refused.device.getMenuSelection(menuRequest({QStringLiteral("A")}));
    EXPECT_EQ(chosen.result.code, 10);
    EXPECT_EQ(chosen.selectedIndex, -1);
    EXPECT_EQ(refused.host->menuRequests, 0);
}

// The check comes before the device is opened: the rig is not opened here, and yet not even CLO or
// OPN is sent. Both the routing method and the key-driven menu called directly have to refuse an
// empty list.
TEST(DeviceGetMenuSelection, MenuWithoutOptionsIsRefusedWithoutACommand)
{
    for (bool gui : {true, false}) {
        PinpadRig rig;
        rig.device.gui = gui;
        const GetMenuSelectionResponse chosen = rig.device.getMenuSelection(menuRequest({}));
        EXPECT_EQ(chosen.result.code, 1001);
        EXPECT_EQ(chosen.selectedIndex, -1);
        EXPECT_EQ(rig.device.obsoleteGetMenuSelection(menuRequest({})).result.code, 1001);
        EXPECT_TRUE(rig.codes().isEmpty());
        EXPECT_EQ(rig.host->menuRequests, 0);
    }
}

TEST(DeviceKeyMenu, WalksTheOptionsWithMarkersInTheirColumns)
{
    PinpadRig rig;
    rig.device.gui = false;
    rig.peer.script("GIN", {PeerAction::reply(identityReply("000", "LANE3000", "SN0001"))});
    // The third DOWN arrives at the last option. It does not wrap round, but the screen is drawn
    // again, which makes four screens for three options.
    for (int key : {CheckEventKeyCode::DOWN, CheckEventKeyCode::DOWN, CheckEventKeyCode::DOWN, CheckEventKeyCode::ENTER})
        rig.peer.script("CKE", {PeerAction::reply(keyReply(key))});

    const GetMenuSelectionResponse chosen = rig.device.getMenuSelection(
        menuRequest({QStringLiteral("OPCAO 1"), QStringLiteral("OPCAO 2"), QStringLiteral("OPCAO 3")}));

    EXPECT_EQ(chosen.result.code, 0);
    EXPECT_EQ(chosen.selectedIndex, 3);
    const QString title = QStringLiteral("      MENU      ");
    // Texts are centred in 16 columns, with the odd space on the right: "OPCAO 1" gets four before
    // it and five after. The markers then replace the outermost columns, "<" when there is an
    // option before and ">" when there is one after, so the text does not shift between screens.
    EXPECT_EQ(screensShown(rig), (QList<QByteArray>{
                                     screen(title, QStringLiteral("    OPCAO 1    >")),
                                     screen(title, QStringLiteral("<   OPCAO 2    >")),
                                     screen(title, QStringLiteral("<   OPCAO 3     ")),
                                     screen(title, QStringLiteral("<   OPCAO 3     ")),
                                 }));
    // Every key wait watches the keys only.
    for (const QByteArray &payload : rig.payloads()) {
        if (payload.startsWith("CKE"))
            EXPECT_EQ(payload, QByteArray("CKE0041000"));
    }
    // The host sees each screen too.
    ASSERT_FALSE(rig.host->notifications().isEmpty());
    EXPECT_EQ(rig.host->notifications().last().command, AbecsCommandsEnum::DISPLAY);
}

// Traced from option 1. On "ppc920 v2" DOWN and UP are ignored, F4 twice leads to 3 and F3 back to
// 2. On iPP320 F3 twice leads to 3 and F2 back to 2. On MOVE5000 UP and F4 change nothing and DOWN
// leads to 2.
TEST(DeviceKeyMenu, KeysDependOnTheModel)
{
    const struct
    {
        // Lower case and a suffix in the first row show that the model is recognised without an
        // exact match. It matters, because F3 means previous on one model and next on another.
        QByteArray model;
        QList<int> keys;
        int selected;
    } cases[] = {
        // PPC920 (any case): F4 next, F3 previous; the arrows do nothing.
        {"ppc920 v2", {CheckEventKeyCode::DOWN, CheckEventKeyCode::F4, CheckEventKeyCode::UP, CheckEventKeyCode::F4,
                       CheckEventKeyCode::F3, CheckEventKeyCode::ENTER},
         2},
        // iPP320: F3 next, F2 previous.
        {"iPP320", {CheckEventKeyCode::F3, CheckEventKeyCode::F3, CheckEventKeyCode::F2, CheckEventKeyCode::ENTER}, 2},
        // Any other: the arrows; previous at the first option changes nothing.
        {"MOVE5000", {CheckEventKeyCode::UP, CheckEventKeyCode::F4, CheckEventKeyCode::DOWN, CheckEventKeyCode::ENTER}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model.constData());
        PinpadRig rig;
        rig.device.gui = false;
        rig.peer.script("GIN", {PeerAction::reply(identityReply("000", c.model, "SN0001"))});
        for (int key : c.keys)
            rig.peer.script("CKE", {PeerAction::reply(keyReply(key))});
        const GetMenuSelectionResponse chosen = rig.device.getMenuSelection(
            menuRequest({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        EXPECT_EQ(chosen.result.code, 0);
        EXPECT_EQ(chosen.selectedIndex, c.selected);
    }
}

TEST(DeviceKeyMenu, SingleOptionCancelAndEmptyTexts)
{
    const QString title = QStringLiteral("      MENU      ");
    {
        PinpadRig rig;
        rig.device.gui = false;
        rig.peer.script("CKE", {PeerAction::reply(keyReply(CheckEventKeyCode::ENTER))});
        const GetMenuSelectionResponse chosen = rig.device.getMenuSelection(menuRequest({QStringLiteral("UNICA")}));
        EXPECT_EQ(chosen.selectedIndex, 1);
        // A single option has neither neighbour, so no marker is drawn and the text keeps five
        // spaces before it and six after.
        EXPECT_EQ(screensShown(rig), QList<QByteArray>{screen(title, QStringLiteral("     UNICA      "))});
    }
    {
        PinpadRig rig;
        rig.device.gui = false;
        // Here the cancel key ends as status 13 with index -1 in the response; no exception
        // reaches the caller of the menu.
        rig.peer.script("CKE", {PeerAction::reply(keyReply(CheckEventKeyCode::CANCEL))});
        const GetMenuSelectionResponse chosen = rig.device.getMenuSelection(menuRequest({QStringLiteral("UNICA")}));
        EXPECT_EQ(chosen.result.code, 13);
        EXPECT_EQ(chosen.selectedIndex, -1);
    }
    {
        // An empty option still has its 16 columns for the markers.
        PinpadRig rig;
        rig.device.gui = false;
        rig.peer.script("CKE", {PeerAction::reply(keyReply(CheckEventKeyCode::DOWN))});
        rig.peer.script("CKE", {PeerAction::reply(keyReply(CheckEventKeyCode::ENTER))});
        // Null strings for the title and both options check that markers are placed only after
        // padding; writing to column 1 or 16 of an unpadded text would go outside it.
        GetMenuSelectionRequest request = menuRequest({QString(), QString()});
        request.title.clear();
        const GetMenuSelectionResponse chosen = rig.device.getMenuSelection(request);
        EXPECT_EQ(chosen.selectedIndex, 2);
        const QString blank(16, QLatin1Char(' '));
        EXPECT_EQ(screensShown(rig), (QList<QByteArray>{screen(blank, QStringLiteral("               >")),
                                                         screen(blank, QStringLiteral("<               "))}));
    }
}

// One failure for each kind of command the menu depends on: the model query, the drawing and the
// key wait. In each case the PIN pad's status is passed on unchanged and the index is -1, so no
// option counts as chosen.
TEST(DeviceKeyMenu, FailuresEndTheMenu)
{
    const struct
    {
        const char *name;
        const char *command;
        QByteArray reply;
        int status;
    } cases[] = {
        {"terminal information", "GIN", "GIN001", 1},
        {"screen", "DSP", "DSP010", 10},
        {"key wait aborted", "CKE", "CKE013", 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PinpadRig rig;
        rig.device.gui = false;
        // Only the named command is scripted; the others get the peer's ordinary answers, so the
        // menu gets as far as the step that is meant to fail.
        rig.peer.script(c.command, {PeerAction::reply(c.reply)});
        const GetMenuSelectionResponse chosen = rig.device.getMenuSelection(menuRequest({QStringLiteral("A")}));
        EXPECT_EQ(chosen.result.code, c.status);
        EXPECT_EQ(chosen.selectedIndex, -1);
    }
}
