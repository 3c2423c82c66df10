/*
 * Plays a PIN pad in memory, so that payment flows run without hardware. Answers come from a held
 * card, from queues filled in advance and from fixed defaults; a queued answer goes before one
 * built from the card and is used up by it. Card reads, event checks and PIN entry can block for a
 * while, and requestAbort, called from another thread, ends such a wait through a shared flag that
 * the wait clears when it starts. Tables matter for chip cards: tableLoad must have supplied
 * matching application records before getCard can select one. Files named by path let an outside
 * process steer a running simulation.
 */
#include "TarvexPayment/Controller/Core/PaymentDeviceSimulator.h"

#include "TarvexPayment/Controller/Communication/IPaymentProtocol.h"
#include "TarvexPayment/Controller/Core/CallbacksDummy.h"
#include "TarvexPayment/Controller/Core/IPaymentCallbacks.h"
#include "TarvexPayment/Model/DataContracts/Abecs/AidTableRecord.h"

#include "TarvexTms/TmsSimulator.h"

#include <QDebug>
#include <QFile>

#include <thread>

namespace tarvex {

namespace {

using namespace std::chrono_literals;

// The starting terminal information. The encryption key maps are left for addKeyEntries to fill
// from the EMV tables, and the other fields stay as set here unless changed through
// terminalInfo().
GetTerminalInfoResponse cannedTerminalInfo()
{
    GetTerminalInfoResponse info;
    info.acquirerIndex = 0;
    info.resolution = {320, 240};
    info.tlvSupported = false;
    info.pngSupported = true;
    info.jpgSupported = false;
    info.gifSupported = false;
    info.contactlessSupported = true;
    info.deviceType = DeviceType::Simulated;
    info.model = QStringLiteral("PPC-930");
    info.osVersion = QStringLiteral("SIMULATED OS 1.00.00");
    info.specVersion = QStringLiteral("2.12");
    info.serialNumber = QStringLiteral("0000000000000930");
    info.manufacturerName = QStringLiteral("GERTEC");
    // The trailing spaces are part of the value and fill it up to 16 characters, so they should
    // survive any tidying.
    info.manufacturerVersion = QStringLiteral("002.07.200106   ");
    info.kernelVersion = QStringLiteral("1.19");
    info.contactlessVersion = QStringLiteral("1.0.3-20170613");
    info.masterContactlessVersion = QStringLiteral("3.0.3-20170613");
    info.visaContactlessVersion = QStringLiteral("1.0.2-20171120");
    info.amexContactlessVersion = QStringLiteral("1.0.2-20171120");
    info.discoverContactlessVersion = QString();
    info.pureContactlessVersion = QStringLiteral("1.0.1-20180614");
    return info;
}

} // namespace

// A missing host is replaced by a dummy, so PIN entry still goes through its timed steps. The
// protocol may be null, as it is when the factory makes the simulator; menus and typed data are
// then answered here instead of through the protocol's callbacks.
PaymentDeviceSimulator::PaymentDeviceSimulator(std::shared_ptr<IPaymentCallbacks> callbacks,
                                               std::shared_ptr<IPaymentProtocol> protocol)
    : m_terminalInfo(cannedTerminalInfo())
    , m_callbacks(std::move(callbacks))
    , m_protocol(std::move(protocol))
    , m_sleep([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); })
{
    // The tables the terminal-management test double serves, so that the two simulators agree
    // on the acquirers' key slots.
    setEmvTables(TmsSimulator().getTables({}));
    addKeyEntries();
    if (!m_callbacks)
        m_callbacks = std::make_shared<CallbacksDummy>();
}

PaymentDeviceSimulator::~PaymentDeviceSimulator() = default;

// ---- Scripting ---------------------------------------------------------------------------

void PaymentDeviceSimulator::setCard(const Models::CardData &card)
{
    m_card = card;
}

// Builds a magnetic-stripe card whose fields agree with one another: the number goes into both
// tracks, and the 3012 after the separator is the year 30 and month 12 of the separate expiry
// fields. Change them together.
Models::CardData PaymentDeviceSimulator::testCard(PaymentType::CODE paymentType)
{
    const QString pan = paymentType == PaymentType::VOUCHER ? QStringLiteral("6033420000000008")
                                                            : QStringLiteral("4111111111111111");
    Models::CardData card;
    card.cardEntryType = EntryType::MAGNETIC_STRIPE;
    card.pan = pan;
    card.track1 = QStringLiteral("B%1^TESTE/CARTAO^30121010000000000000").arg(pan);
    card.track2 = QStringLiteral("%1=30121010000000000").arg(pan);
    card.cardHolderName = QStringLiteral("TESTE/CARTAO");
    card.expYear = QStringLiteral("30");
    card.expMonth = QStringLiteral("12");
    return card;
}

// From here on getCard picks the card anew for each read it answers from the held card, replacing
// one given to setCard. The credit card set here serves the calls made before that first read,
// such as checkEvent.
void PaymentDeviceSimulator::useTestCards()
{
    m_testCards = true;
    m_card = heldTestCard(PaymentType::CREDIT);
}

void PaymentDeviceSimulator::setChipCardRefusal(const QString &path)
{
    // A held test card is rebuilt because the path decides whether it is a chip card. This way the
    // order of this call and useTestCards does not matter.
    m_chipCardRefusal = path;
    if (m_testCards)
        m_card = heldTestCard(PaymentType::CREDIT);
}

Models::CardData PaymentDeviceSimulator::heldTestCard(PaymentType::CODE paymentType) const
{
    Models::CardData card = testCard(paymentType);
    // With a refusal path set, the card has to be a chip card, since the refusal is played in
    // finishChip. Its application id is what selectApplication compares with the loaded records.
    // Voucher cards stay magnetic.
    if (!m_chipCardRefusal.isEmpty() && paymentType != PaymentType::VOUCHER) {
        card.cardEntryType = EntryType::EMV;
        card.aid = QStringLiteral("A0000000031010");
    }
    return card;
}

void PaymentDeviceSimulator::setTransactionNumberLookup(TransactionNumberLookup lookup)
{
    m_transactionNumberLookup = std::move(lookup);
}

// Swaps the tables and derives the key maps from them again. Clearing first keeps slots of the
// previous tables from lingering; the rest of the terminal information is untouched.
void PaymentDeviceSimulator::setEmvTables(const TmsDataContracts::EmvTablesResponse &tables)
{
    m_emvTables = tables;
    m_terminalInfo.pinEncryptionKeys.clear();
    m_terminalInfo.dataEncryptionKeys.clear();
    addKeyEntries();
}

void PaymentDeviceSimulator::addKeyEntries()
{
    // Sorts each acquirer's slots by use, with the encryption type as key and the slot index as
    // value: a slot of type t at index 5 marked for PINs becomes t to 5 in the PIN map, otherwise
    // in the data map.
    for (const TmsDataContracts::AcquirerEmvTable &table : m_emvTables.emvTables) {
        for (const TmsDataContracts::Encryption &slot : table.encryption) {
            if (slot.pin)
                m_terminalInfo.pinEncryptionKeys.insert(slot.encryptionType, slot.keyIndex);
            else
                m_terminalInfo.dataEncryptionKeys.insert(slot.encryptionType, slot.keyIndex);
        }
    }
}

void PaymentDeviceSimulator::setDeviceType(const DeviceType::CODE &deviceType)
{
    // Changes what deviceType() returns, not the deviceType field inside the terminal information,
    // which goes on saying Simulated unless set through terminalInfo().
    m_deviceType = deviceType;
}

void PaymentDeviceSimulator::setCallbacks(std::shared_ptr<IPaymentCallbacks> callbacks)
{
    // Null is accepted here and, unlike in the constructor, not replaced by the dummy. PIN entry
    // then succeeds at once, without its pauses.
    m_callbacks = std::move(callbacks);
}

GetTerminalInfoResponse &PaymentDeviceSimulator::terminalInfo()
{
    // Hands out the object itself, so a change made through the reference shows in the next
    // getTerminalInfo(), which returns a copy. The reference is valid as long as the simulator
    // lives.
    return m_terminalInfo;
}

void PaymentDeviceSimulator::addCheckEventResponse(const CheckEventResponse &response)
{
    m_checkEventResponses.push_back(response);
}

void PaymentDeviceSimulator::addCheckEventResponse(const QByteArray &rawResponse)
{
    CheckEventResponse response;
    // The raw reply is parsed when it is queued, not when it is used, so the queue holds finished
    // answers whichever overload filled it.
    response.fromRawResponse(rawResponse);
    m_checkEventResponses.push_back(response);
}

void PaymentDeviceSimulator::addGetCardResponse(const GetCardResponse &response)
{
    m_getCardResponses.push_back(response);
}

void PaymentDeviceSimulator::addGetCardResponse(const QByteArray &rawResponse)
{
    GetCardResponse response;
    response.fromRawResponse(rawResponse);
    m_getCardResponses.push_back(response);
}

void PaymentDeviceSimulator::addGoOnChipResponse(const GoOnChipResponse &response)
{
    // If the answer points at a request, that request must still exist when goOnChip hands the
    // answer out.
    m_goOnChipResponses.push_back(response);
}

void PaymentDeviceSimulator::addGoOnChipResponse(const QByteArray &rawResponse)
{
    // A parsed reply points at the request it answers; the queued ones share one that lives
    // as long as the program, so the pointer stays valid whenever the answer is used.
    static const GoOnChipRequest request;
    GoOnChipResponse response;
    response.request = &request;
    response.fromRawResponse(rawResponse);
    m_goOnChipResponses.push_back(response);
}

void PaymentDeviceSimulator::addGetMenuSelectionResponse(int selectedIndex)
{
    GetMenuSelectionResponse response;
    response.result = AbecsResult(AbecsResult::ST_OK);
    // Options count from 1, so 1 answers with the first. The number is not checked against the
    // menu it will later answer.
    response.selectedIndex = selectedIndex;
    m_menuResponses.push_back(response);
}

void PaymentDeviceSimulator::addGetClearDataResponse(GetClearDataMessageIndex::CODE index, const QString &clearData)
{
    GetClearDataResponse response;
    response.result = AbecsResult(AbecsResult::ST_OK);
    response.clearData = clearData;
    m_clearDataResponses.insert(index, response);
}

// Imitates a cardholder typing four digits: a prompt, then one pinData call per digit, with a
// pause after each step. With the default sleep an undisturbed entry takes 1 + 4 = 5 seconds.
// Returns false when it was aborted.
bool PaymentDeviceSimulator::showPinForPOS() const
{
    // The local copy keeps the host object alive through the pauses, even if setCallbacks replaces
    // it meanwhile.
    const std::shared_ptr<IPaymentCallbacks> callbacks = m_callbacks;
    if (!callbacks)
        return true;
    // An abort asked for before this entry began must not cancel it.
    m_abortRequested = false;
    const auto pause = [this] {
        m_sleep(1s);
        // The flag is looked at after the sleep, so an abort takes effect at the end of the
        // current pause. Reading and clearing in one atomic step uses the request up, and it
        // cannot hit the next wait as well.
        if (!m_abortRequested.exchange(false))
            return true;
        qInfo() << "Simulated PIN pad: the PIN entry was aborted";
        return false;
    };
    callbacks->pinData(QStringLiteral("Insert password"), 0);
    if (!pause())
        return false;
    for (int digit = 0; digit < 4; ++digit) {
        callbacks->pinData(QString(), 1);
        if (!pause())
            return false;
    }
    return true;
}

void PaymentDeviceSimulator::setSleepFunction(SleepFunction sleep)
{
    // Replaces the pause used in PIN entry, for instance with one that returns at once. It must
    // not be empty, as calling an empty std::function throws. The wait of the card read does not
    // use it.
    m_sleep = std::move(sleep);
}

// ---- IPaymentDevice ------------------------------------------------------------------------

OpenResponse PaymentDeviceSimulator::open()
{
    return OpenResponse();
}

bool PaymentDeviceSimulator::isOpen() const
{
    return true;
}

AbecsResult PaymentDeviceSimulator::close(const QString &, AssetIdEnum::CODE)
{
    return AbecsResult(AbecsResult::ST_OK);
}

GetTerminalInfoResponse PaymentDeviceSimulator::getTerminalInfo()
{
    return m_terminalInfo;
}

GetTableVersionResponse PaymentDeviceSimulator::getTableVersion(int)
{
    return GetTableVersionResponse();
}

AbecsResult PaymentDeviceSimulator::display(const BaseMessage &message, int, TransactionStatus::CODE,
                                            AssetIdEnum::CODE)
{
    qDebug().noquote() << "DEVICE - DSP: " + message.displayMessage();
    return AbecsResult(AbecsResult::ST_OK);
}

AbecsResult PaymentDeviceSimulator::display(const QString &text, int, TransactionStatus::CODE, AssetIdEnum::CODE)
{
    qDebug().noquote() << "DEVICE - DSP: " + text;
    return AbecsResult(AbecsResult::ST_OK);
}

AbecsResult PaymentDeviceSimulator::displayMedia(const QByteArray &pinpadName)
{
    qDebug().noquote() << "displayMedia: " + QString::fromLatin1(pinpadName);
    return AbecsResult(AbecsResult::ST_OK);
}

AbecsResult PaymentDeviceSimulator::mediaLoad(const MediaLoadRequest &)
{
    return AbecsResult(AbecsResult::ST_OK);
}

ListMediaFileResponse PaymentDeviceSimulator::mediaList()
{
    return ListMediaFileResponse();
}

AbecsResult PaymentDeviceSimulator::mediaClean(const DeleteMediaFileRequest &)
{
    return AbecsResult(AbecsResult::ST_OK);
}

AbecsResult PaymentDeviceSimulator::tableLoad(const TableLoadRequest &request)
{
    // A load replaces the records of the previous one instead of adding to them. They are what
    // selectApplication searches.
    m_aidRecords.clear();
    for (const QString &text : request.aidRecords) {
        auto record = std::make_unique<AidTableRecord>();
        record->parse(text);
        m_aidRecords.push_back(std::move(record));
    }
    return AbecsResult(AbecsResult::ST_OK);
}

AbecsResult PaymentDeviceSimulator::tableClean()
{
    return AbecsResult(AbecsResult::ST_OK);
}

// Matches the held card against the loaded records and notes the acquirer, record and payment type
// in the response. Returns false when no record fits, as with a card without a number or before
// tables were loaded.
bool PaymentDeviceSimulator::selectApplication(const GetCardRequest &request, GetCardResponse &response) const
{
    // Candidates: acquirer index (characters 1-2) and record index (characters 3-4).
    QList<std::pair<QString, QString>> candidates;
    // An id "0104" asks for acquirer "01", record "04". Without ids the list is empty and the
    // records of all acquirers are considered.
    for (const QString &id : request.applicationIds)
        candidates.append({id.left(2), id.mid(2, 2)});

    const bool contactless = m_card.cardEntryType == EntryType::CONTACTLESS_EMV;
    if (!m_card.pan.isEmpty()) {
        // The longest application id that begins the card's own wins.
        QString longest;
        for (const std::unique_ptr<AidTableRecord> &record : m_aidRecords) {
            if (!candidates.isEmpty() && !candidates.contains({record->TAB_ACQ(), record->TAB_RECIDX()}))
                continue;
            const QString applicationType = record->T1_APPTYPE();
            if (contactless && applicationType.startsWith(u'1'))
                continue;
            if (request.paymentType != PaymentType::ASK_USER
                && applicationType != GetCardRequest::applicationTypeOf(request.paymentType))
                continue;
            // The record gives the length in bytes, while the id is hex text with two characters
            // per byte: a length of 07 keeps the first 14 characters, which drops the padding
            // behind a short id.
            const QString prefix = record->T1_AID().left(2 * record->T1_AIDLEN().toInt());
            if (m_card.aid.startsWith(prefix) && prefix.size() > longest.size()) {
                response.acquirerRecords[quint8(record->TAB_ACQ().toInt())] = quint16(record->TAB_RECIDX().toInt());
                response.paymentType = PaymentType::fromAbecs(applicationType);
                longest = prefix;
                // No longer prefix can follow once the whole id matches, so the search may stop.
                if (prefix == m_card.aid)
                    break;
            }
        }
    }
    return !response.acquirerRecords.isEmpty();
}

// The wait comes first, so an aborted read leaves the queued answers for the next one. A queued
// answer is returned as it stands, without looking at the held card or the tables.
GetCardResponse PaymentDeviceSimulator::getCard(const GetCardRequest &request)
{
    if (!holdCardRead()) {
        GetCardResponse cancelled;
        cancelled.result = AbecsResult(AbecsResult::ST_CANCEL);
        return cancelled;
    }
    if (!m_getCardResponses.empty()) {
        GetCardResponse queued = m_getCardResponses.front();
        m_getCardResponses.pop_front();
        return queued;
    }

    if (m_testCards)
        m_card = heldTestCard(request.paymentType);

    GetCardResponse response;
    const EntryType::CODE entryType = m_card.cardEntryType;
    // A card with neither track 1 nor track 2 fails as a bad stripe or as a bad card, depending on
    // its kind. The application is not searched for then, but the card's remaining fields are
    // still copied below.
    if (m_card.track1().isEmpty() && m_card.track2().isEmpty()) {
        response.result = AbecsResult(entryType == EntryType::MAGNETIC_STRIPE ? AbecsResult::ST_MCDATAERR
                                                                              : AbecsResult::ST_ERRCARD);
    } else if (entryType == EntryType::EMV || entryType == EntryType::CONTACTLESS_EMV) {
        if (!selectApplication(request, response)) {
            // A chip card without a fitting application gets an answer with nothing but the
            // status, and contact and contactless cards have different ones.
            GetCardResponse refused;
            refused.result = AbecsResult(entryType == EntryType::CONTACTLESS_EMV ? AbecsResult::ST_CTLSAPPNAV
                                                                                 : AbecsResult::ST_CARDAPPNAV);
            return refused;
        }
    }

    response.entryType = entryType;
    response.pan = m_card.pan;
    response.track1 = m_card.track1();
    response.track2 = m_card.track2();
    response.track3 = m_card.track3();
    response.cardHolderName = m_card.cardHolderName;
    response.expYear = m_card.expYear;
    response.expMonth = m_card.expMonth;
    response.applicationLabel = m_card.applicationLabel;
    response.issuerCountryCode = m_card.issuerCountryCode;
    return response;
}

ChangeEmvParameterResponse PaymentDeviceSimulator::changeEmvParameter(const ChangeEmvParameterRequest &)
{
    return ChangeEmvParameterResponse();
}

GetEmvDataResponse PaymentDeviceSimulator::getEmvData(const GetEmvDataRequest &)
{
    GetEmvDataResponse response;
    response.emvData.parse(m_card.emvTags, false);
    return response;
}

GetPinResponse PaymentDeviceSimulator::getPin(const GetPinRequest &)
{
    GetPinResponse response;
    // An aborted entry answers as the link's aborted command does: status 13, no PIN block.
    if (!showPinForPOS())
        response.result = AbecsResult(AbecsResult::ST_CANCEL);
    return response;
}

GoOnChipResponse PaymentDeviceSimulator::goOnChip(const GoOnChipRequest &request)
{
    // The PIN entry runs before the queue is looked at, so an aborted one does not use up a queued
    // answer.
    if (!showPinForPOS()) {
        // As the link's aborted command: status 13, every flag false, no PIN block nor EMV data.
        GoOnChipResponse aborted;
        aborted.request = &request;
        aborted.result = AbecsResult(AbecsResult::ST_CANCEL);
        return aborted;
    }
    if (!m_goOnChipResponses.empty()) {
        GoOnChipResponse queued = m_goOnChipResponses.front();
        m_goOnChipResponses.pop_front();
        return queued;
    }

    GoOnChipResponse response;
    // The response keeps a pointer to the caller's request, which therefore has to outlive it.
    response.request = &request;
    if (!m_card.track2().isEmpty()) {
        response.filteredEmvData = EmvTags(m_card.emvTags);
        response.emvData = EmvTags(m_card.emvTags);
        // Tag 5F34 is the PAN sequence number. It is added when the caller asked for it and the
        // card has one, and it goes into emvData alone, not into the filtered set.
        if (request.extraTags.tagList().contains(EmvTags::TAG_5F34) && !m_card.panSequenceNumber.isEmpty())
            response.emvData.add(EmvTags::TAG_5F34, m_card.panSequenceNumber);
        response.goOnline = true;
        response.pinVerifiedOffline = true;
        response.offlinePinError = 0;
        response.pinBlocked = false;
        response.pinCapturedOnline = false;
    }
    return response;
}

FinishChipResponse PaymentDeviceSimulator::finishChip(const FinishChipRequest &request)
{
    FinishChipResponse response;
    response.approved = true;
    response.request = &request;
    // The file is looked for at each call, so creating or deleting it between two payments
    // switches the refusal on and off. Any content refuses the charge; the word "pulled", with or
    // without a line end, also reports the card as gone. A file that cannot be read is a plain
    // refusal.
    if (!m_chipCardRefusal.isEmpty() && QFile::exists(m_chipCardRefusal)) {
        QFile said(m_chipCardRefusal);
        const bool pulled = said.open(QIODevice::ReadOnly) && said.readAll().trimmed() == "pulled";
        qWarning() << "Test only: the simulated chip card" << (pulled ? "is pulled out before" : "refuses the charge at")
                   << "its second GENERATE AC";
        response.approved = false;
        if (pulled)
            response.result = AbecsResult(AbecsResult::ST_NOCARD);
    }
    return response;
}

AbecsResult PaymentDeviceSimulator::removeCard(const QString &message)
{
    qDebug().noquote() << "DEVICE - RMC:" << message;
    return AbecsResult(AbecsResult::ST_OK);
}

EncryptBufferResponse PaymentDeviceSimulator::encryptBuffer(const EncryptBufferRequest &)
{
    return EncryptBufferResponse();
}

void PaymentDeviceSimulator::setCardReadHold(const QString &path)
{
    m_cardReadHold = path;
}

void PaymentDeviceSimulator::setMenusAskedOfHost(bool asked)
{
    m_menusAskedOfHost = asked;
}

// Holds a card read or event check until the named file exists, and returns false if an abort
// comes first. The file is not removed, so later reads pass straight through while it is there.
bool PaymentDeviceSimulator::holdCardRead()
{
    if (m_cardReadHold.isEmpty())
        return true;
    m_abortRequested = false;
    qInfo().noquote() << "Simulated PIN pad: the card read waits for" << m_cardReadHold;
    while (!QFile::exists(m_cardReadHold)) {
        if (m_abortRequested.exchange(false))
            return false;
        // A short real sleep between looks at the file, so an abort is noticed within about 20
        // milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

CheckEventResponse PaymentDeviceSimulator::checkEvent(const CheckEventRequest &)
{
    // Shares the wait with getCard: a flow that checks for an event and then reads the card passes
    // it twice, and an abort can end either.
    if (!holdCardRead()) {
        CheckEventResponse cancelled;
        cancelled.result = AbecsResult(AbecsResult::ST_CANCEL);
        return cancelled;
    }
    if (!m_checkEventResponses.empty()) {
        CheckEventResponse queued = m_checkEventResponses.front();
        m_checkEventResponses.pop_front();
        return queued;
    }

    CheckEventResponse response;
    // The event follows from the kind of card held, not from the events the request asked for. A
    // stripe card brings its tracks along and fails when both main ones are empty; chip and
    // contactless cards just announce themselves. Another entry type leaves the response at its
    // defaults.
    switch (m_card.cardEntryType) {
    case EntryType::MAGNETIC_STRIPE:
        response.track1 = m_card.track1();
        response.track2 = m_card.track2();
        response.track3 = m_card.track3();
        if (!response.track1.isEmpty() || !response.track2.isEmpty())
            response.eventCode = CheckEventEventCode::ON_MAGNETIC_STRIPE;
        else
            response.result = AbecsResult(AbecsResult::ST_MCDATAERR);
        break;
    case EntryType::EMV:
        response.eventCode = CheckEventEventCode::ON_ICC;
        response.iccInserted = true;
        break;
    case EntryType::CONTACTLESS_MAGNETIC_STRIPE:
    case EntryType::CONTACTLESS_EMV:
        response.eventCode = CheckEventEventCode::ON_CTLS;
        break;
    default:
        break;
    }
    return response;
}

GetMenuSelectionResponse PaymentDeviceSimulator::getMenuSelection(const GetMenuSelectionRequest &request)
{
    GetMenuSelectionResponse response;
    // A menu without options cannot be answered by any choice; the PIN-pad device refuses
    // it the same way.
    if (request.options.isEmpty()) {
        response.result = AbecsResult(AbecsResult::NOT_SUPPORTED);
        return response;
    }
    // The sources are tried in order: the protocol's callback, the host if menus are asked of it,
    // the queue, then a fixed choice. Queued answers therefore wait unused while a protocol is set
    // or the host is asked.
    if (m_protocol) {
        response.selectedIndex = m_protocol->getMenuSelectionViaCallback(request).value_or(0);
        return response;
    }
    if (m_menusAskedOfHost) {
        // Answered as the PIN-pad device answers a menu it left to the host.
        const std::shared_ptr<IPaymentCallbacks> callbacks = m_callbacks;
        return GetMenuSelectionResponse::fromHostAnswer(callbacks ? callbacks->getMenuSelection(request)
                                                                  : std::nullopt);
    }
    if (!m_menuResponses.empty()) {
        response = m_menuResponses.front();
        m_menuResponses.pop_front();
        return response;
    }
    // The simulated cardholder takes the first option (the options count from 1); without the
    // test cards nobody is there to choose, and the menu is cancelled.
    response.selectedIndex = m_testCards ? 1 : -1;
    return response;
}

GetClearDataResponse PaymentDeviceSimulator::getClearData(const GetClearDataRequest &request)
{
    if (m_protocol) {
        GetClearDataResponse response;
        response.clearData = m_protocol->getClearDataViaCallback(request).value_or(QString());
        return response;
    }
    // Unlike the queues, a stored answer is not used up: it serves each later request for the same
    // index, and it goes before the test cardholder's own answers.
    const auto stored = m_clearDataResponses.constFind(request.code);
    if (stored != m_clearDataResponses.cend())
        return stored.value();
    GetClearDataResponse typed;
    // The simulated cardholder knows the transaction number and has a CPF of its own (a test
    // number with valid check digits); an index without an answer gets an empty one.
    if (m_testCards && request.code == GetClearDataMessageIndex::DOC_TEF && m_transactionNumberLookup)
        typed.clearData = m_transactionNumberLookup();
    else if (m_testCards && request.code == GetClearDataMessageIndex::CPF)
        typed.clearData = QString::fromLatin1(kTestCardholderCpf);
    return typed;
}

QByteArray PaymentDeviceSimulator::sendRawCommand(const QByteArray &)
{
    return {};
}

void PaymentDeviceSimulator::requestAbort()
{
    // Wakes a wait that is already running. Both kinds of wait clear the flag as they start, so a
    // request made while none is running has no effect on the next.
    m_abortRequested = true;
}

DeviceType::CODE PaymentDeviceSimulator::deviceType() const
{
    return m_deviceType;
}

std::shared_ptr<IPinpadDevice> PaymentDeviceSimulator::getPinpadDevice()
{
    // There is no transport behind a simulator made without a protocol, so callers have to expect
    // null.
    return m_protocol ? m_protocol->getPinpadDevice() : nullptr;
}

} // namespace tarvex
