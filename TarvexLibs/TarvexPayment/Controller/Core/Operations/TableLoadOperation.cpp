/*
 * Keeps the PIN pad's EMV tables current and returns the tables a payment may use.
 * processOperation compares the stored copy, the PIN pad's version and the date of the last load,
 * asks the terminal management service when needed, and loads the PIN pad only when the versions
 * differ or a load is forced. Before every return the tables are filtered by the PIN pad's keys
 * and then passed through createTableLoadRequest, in that order, because the latter also writes
 * the record numbers into the AIDs. The stored tables, the load date and the force flag in the
 * configuration carry the state from one run to the next.
 */
#include "TarvexPayment/Controller/Core/Operations/TableLoadOperation.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Model/DataContracts/Abecs/AidTableRecord.h"
#include "TarvexPayment/Model/DataContracts/Abecs/CapkTableRecord.h"

#include "TarvexCommon/Controller/Common/LibraryVersion.h"
#include "TarvexNetwork/Controller/IntegrationService/HttpTokenManager.h"
#include "TarvexCommon/Errors/Exception.h"
#include "TarvexPersistence/Model/UnitOfWork.h"
#include "TarvexTms/ITms.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

namespace tarvex {

namespace {

const QString kForceTableLoadKey = QStringLiteral("forceTableLoad");
const QString kLastTableLoadKey = QStringLiteral("lastTableLoadDatetime");
const QString kEmvTablesKey = QStringLiteral("emvTables");
constexpr int kVersionLength = 10;

// Fills up with zeros on the right, so "123" becomes "1230000000"; a version longer than 10
// characters stays whole. This is the form sent to the service.
QString paddedVersion(const QString &version)
{
    return version.leftJustified(kVersionLength, QLatin1Char('0'), false);
}

// The same filling, but cut to exactly 10 characters: the form compared with the version the PIN
// pad reports.
QString fittedVersion(const QString &version)
{
    return version.leftJustified(kVersionLength, QLatin1Char('0'), true);
}

// The stored copy of the last download; an empty answer when there is none or it does not read.
TmsDataContracts::EmvTablesResponse readStoredTables(const QString &text)
{
    TmsDataContracts::EmvTablesResponse tables;
    try {
        // An unset key arrives here as empty text, which the parser rejects, so a first run ends
        // in the catch below with an empty answer.
        const QByteArray bytes = text.toUtf8();
        const nlohmann::json document = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        from_json(document, tables);
    } catch (const nlohmann::json::exception &error) {
        // Without the text the parser had read: the stored tables hold working keys.
        qCritical().noquote() << "Erro consultando tabelas antigas: " + HttpTokenManager::jsonErrorForLog(error);
        // A fresh object is returned because from_json may have filled part of tables before it
        // threw.
        return {};
    }
    return tables;
}

QString compactJson(const TmsDataContracts::EmvTablesResponse &tables)
{
    nlohmann::json document;
    to_json(document, tables);
    // Bytes that are not valid UTF-8 are replaced; the default strict handler would throw and the
    // download would not be stored.
    return QString::fromStdString(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Whether the key map lists the entry's key index under the entry's key type.
bool isServed(const TmsDataContracts::Encryption &entry, const GetTerminalInfoResponse::KeyMap &keys)
{
    return keys.contains(entry.encryptionType, entry.keyIndex);
}

// pinEntries selects which entries count, those marked for the PIN or the others. A table with no
// entry of the selected sort is not served.
bool anyEntryServed(const TmsDataContracts::AcquirerEmvTable &table, bool pinEntries,
                    const GetTerminalInfoResponse::KeyMap &keys)
{
    for (const TmsDataContracts::Encryption &entry : table.encryption) {
        if (entry.pin == pinEntries && isServed(entry, keys))
            return true;
    }
    return false;
}

// A contactless limit in hexadecimal digits; one that does not read counts as 0.
quint64 hexLimit(const QString &text)
{
    bool ok = false;
    // Read in base 16, so "00001388" is 5000.
    const quint64 value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

QString recordIndexText(quint16 index)
{
    return QString::number(index).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Both writes and reads lastTableLoadDatetime, so after a change of format a stored date may no
// longer read; processOperation then goes to the service.
const QString TableLoadOperation::dateFormat = QStringLiteral("yyyyMMddHHmmss");

// tms may be null; processOperation then skips the download and works from the stored tables.
TableLoadOperation::TableLoadOperation(IPaymentDevice &device, const UnitOfWork &unitOfWork, ITms *tms)
    : m_device(device)
    , m_unitOfWork(unitOfWork)
    , m_tms(tms)
{
}

TableLoadOperation::~TableLoadOperation() = default;

void TableLoadOperation::setClock(Clock now)
{
    m_now = std::move(now);
}

QDateTime TableLoadOperation::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTime();
}

void TableLoadOperation::show(const QString &text) const
{
    m_device.display(text, 0, TransactionStatus::UNDEFINED, AssetIdEnum::UNDEFINED);
}

TmsDataContracts::EmvTablesResponse TableLoadOperation::processOperation()
{
    const GetTerminalInfoResponse terminalInfo = m_device.getTerminalInfo();
    const GetTableVersionResponse pinpadTables = m_device.getTableVersion(0);
    const QString pinpadVersion = pinpadTables.tableVersion;
    // Taken once, so the age check and the stored date use the same moment, the start of the run.
    const QDateTime runTime = now();

    const auto config = m_unitOfWork.configRepository();
    const bool forced = config->valueBool(kForceTableLoadKey, false);
    const QString lastLoadText = config->value(kLastTableLoadKey, QString());
    // Without a stored date the last load counts as a month old, which rules out the one-day
    // shortcut.
    const QDateTime lastLoad =
        lastLoadText.isEmpty() ? runTime.addMonths(-1) : QDateTime::fromString(lastLoadText, dateFormat);

    show(QStringLiteral("VERIFICANDO TABELAS..."));
    TmsDataContracts::EmvTablesResponse working = readStoredTables(config->value(kEmvTablesKey, QString()));
    const QString storedVersion = fittedVersion(working.getTableVersion());

    qDebug().noquote() << "currentTableVersion.tableVersion: [" + pinpadVersion + "]\n"
                       << "currentTableVersion.status      : [" + QString::number(pinpadTables.result.code) + "]\n"
                       << "lastTableLoadString             : [" + lastLoadText + "]\n"
                       << "currentDateTime                 : [" + runTime.toString(dateFormat) + "]\n"
                       << "forceTableLoad                  : [" + QString::fromLatin1(forced ? "true" : "false")
                              + "]\n"
                       << "lastTableVersion                : [" + storedVersion + "]";

    // A date that does not read is no reason to skip the load.
    if (!forced && lastLoad.isValid() && runTime < lastLoad.addDays(1)) {
        qDebug() << "Ultima carga de tabelas foi ha menos de 1 dia";
        // After a load at 10:00, runs before 10:00 the next day may stop here, but only if the PIN
        // pad reports the stored version. Otherwise the service is asked despite the recent date.
        if (storedVersion == pinpadVersion) {
            qDebug() << "Table versions sao iguais. NAO realiza carga de tabelas desnecessaria";
            filterTablesByPinpadKeys(working.emvTables, terminalInfo);
            // Called for its side effect on working, whose AIDs need their record numbers; the
            // request itself is dropped.
            createTableLoadRequest(working);
            return working;
        }
    }
    qDebug() << "Ultima carga de tabelas foi ha mais de 1 dia ou comando recebido para obrigar nova carga, chama TMS "
                "para verificar atualizacao";

    QString newVersion = QStringLiteral("0");
    std::optional<TmsDataContracts::EmvTablesResponse> downloaded;
    if (m_tms) {
        try {
            TmsDataContracts::EmvTablesRequest request;
            request.terminalModel = terminalInfo.model;
            request.terminalSerialNumber = terminalInfo.serialNumber;
            request.terminalManufacturer = terminalInfo.manufacturerName;
            request.tefVersion = LibraryVersion::text().remove(QLatin1Char('v'));
            request.source = terminalInfo.deviceType;
            // The answer replaces the stored copy, so the version sent is that copy's and not the
            // PIN pad's.
            request.terminalTableVersion = paddedVersion(working.getTableVersion());
            request.forceDownload = forced;

            show(QStringLiteral("BAIXANDO TABELAS..."));
            TmsDataContracts::EmvTablesResponse answer = m_tms->getTables(request);
            newVersion = paddedVersion(answer.getTableVersion());
            qDebug().noquote() << "Version from newTable from TMS " + newVersion;
            // Assigned last, so an exception in any earlier step leaves downloaded empty and the
            // stored tables in use.
            downloaded = std::move(answer);
        } catch (const nlohmann::json::exception &error) {
            qCritical().noquote() << HttpTokenManager::jsonErrorForLog(error);
        } catch (...) {
            // Other failures are only logged too, since the stored tables can still serve this
            // run.
            qCritical() << "Get table from gateway failed.";
        }
    }

    // An answer marked successful but holding no tables counts as no download.
    if (downloaded && downloaded->success && !downloaded->emvTables.empty()) {
        working = std::move(*downloaded);
        // Stored before filtering, so the copy keeps tables the present PIN pad has no keys for
        // and can be filtered afresh on a later run.
        config->setValue(kEmvTablesKey, compactJson(working));
        // Only the stored flag is cleared; the local forced still makes this run load the PIN pad.
        config->setValueBool(kForceTableLoadKey, false);
    } else {
        // The force flag is not touched on this path, so a forced run without a download leaves
        // the next one forced as well.
        qInfo() << "Get table from gateway newTables failed.";
        // Nothing new came: the stored tables are compared as if the PIN pad held none.
        newVersion = QStringLiteral("0");
        if (working.emvTables.empty()) {
            show(QStringLiteral("FALHA NA CARGA DE TABELAS"));
            throw Exception(Exception::CODE(-1989), QStringLiteral("No EMV tables from the service and none stored"));
        }
    }

    // The "0" of a failed download becomes ten zeros, so unless the PIN pad reports just that, the
    // stored tables are loaded again.
    newVersion = fittedVersion(newVersion);
    qDebug().noquote() << "newTableVersion from TMS " + newVersion;

    if (!forced && newVersion == pinpadVersion) {
        qDebug() << "Table versions sao iguais. NAO realiza carga de tabelas desnecessaria";
        // Renewing the date lets runs within the next day take the shortcut above without asking
        // the service.
        config->setValue(kLastTableLoadKey, runTime.toString(dateFormat));
        filterTablesByPinpadKeys(working.emvTables, terminalInfo);
        createTableLoadRequest(working);
        return working;
    }

    qDebug() << "Versao da tabela atualizada ou força a carga no pinpad";
    qDebug() << "Iniciando table load no pinpad";
    // Filtering comes before tableClean because it throws when no table is served, and the PIN pad
    // then still holds its old tables.
    filterTablesByPinpadKeys(working.emvTables, terminalInfo);
    show(QStringLiteral("CARREGANDO TABELAS..."));
    m_device.tableClean();
    const TableLoadRequest load = createTableLoadRequest(working);
    const AbecsResult loaded = m_device.tableLoad(load);
    if (loaded.code != AbecsResult::ST_OK) {
        // The PIN pad may hold no tables or only some of them now: the next run must load again,
        // whatever the date and the versions say.
        config->setValueBool(kForceTableLoadKey, true);
        throw Exception(Exception::CODE(-1989),
                        QStringLiteral("The PIN pad refused the EMV table load with status %1").arg(loaded.code));
    }
    // Written only once the PIN pad has accepted the load, so a refused load never counts as a
    // recent one.
    config->setValue(kLastTableLoadKey, runTime.toString(dateFormat));
    qDebug() << "loadEmvTables finished";
    return working;
}

// Removes in place the tables the PIN pad has no keys for, first by PIN keys and then by data
// keys, with an error code for each step. On return at least one table is left.
void TableLoadOperation::filterTablesByPinpadKeys(std::vector<TmsDataContracts::AcquirerEmvTable> &tables,
                                                  const GetTerminalInfoResponse &terminalInfo) const
{
    std::erase_if(tables, [&terminalInfo](const TmsDataContracts::AcquirerEmvTable &table) {
        // Simulator tables need no PIN key, but the data key check below applies to them as well.
        return table.acquirer != AcquirerEnum::SIMULATOR
               && !anyEntryServed(table, true, terminalInfo.pinEncryptionKeys);
    });
    if (tables.empty())
        throw Exception(Exception::CODE(-1988), QStringLiteral("No EMV table is served by the PIN pad's PIN keys"));

    std::erase_if(tables, [&terminalInfo](const TmsDataContracts::AcquirerEmvTable &table) {
        // Tables that do not ask for encryptPan are kept whatever data keys the PIN pad has.
        return table.acquirerRestrictions.encryptPan
               && !anyEntryServed(table, false, terminalInfo.dataEncryptionKeys);
    });
    if (tables.empty())
        throw Exception(Exception::CODE(-1944), QStringLiteral("No EMV table is served by the PIN pad's data keys"));
}

// Returns the first match in table order, as a pointer into tables that is valid only while their
// vectors are not changed. It is null when no AID has one of the two modes, and the request is
// then built as for other models.
const TmsDataContracts::Aid *
TableLoadOperation::getPpc920DefaultAid(const TmsDataContracts::EmvTablesResponse &tables) const
{
    for (const TmsDataContracts::AcquirerEmvTable &table : tables.emvTables) {
        for (const TmsDataContracts::Aid &aid : table.aids) {
            if (aid.t1_CTLSMODE == QLatin1String("3") || aid.t1_CTLSMODE == QLatin1String("4"))
                return &aid;
        }
    }
    return nullptr;
}

// Builds the load records and tells each AID the pairs of acquirer index and record number it was
// written under. It must therefore run on the very tables that are returned, after filtering, or
// the pairs would not match the numbering.
TableLoadRequest TableLoadOperation::createTableLoadRequest(TmsDataContracts::EmvTablesResponse &tables) const
{
    const GetTerminalInfoResponse terminalInfo = m_device.getTerminalInfo();
    const bool tlvForm = terminalInfo.tlvSupported;

    TableLoadRequest request;
    request.acquirerIndex = 0;
    request.tableVersion = tables.getTableVersion();

    // The records are numbered afresh: pairs of an earlier numbering would point elsewhere.
    for (TmsDataContracts::AcquirerEmvTable &table : tables.emvTables) {
        for (TmsDataContracts::Aid &aid : table.aids)
            aid.tableRecords.clear();
    }

    // One record counter per acquirer; two tables of one acquirer share it.
    std::map<AcquirerEnum::CODE, quint16> counters;
    const auto counterOf = [&counters](AcquirerEnum::CODE acquirer) -> quint16 & {
        // try_emplace starts a new acquirer at 1 and leaves an existing count alone; the reference
        // lets the caller advance it.
        return counters.try_emplace(acquirer, quint16(1)).first->second;
    };

    // AIDs grouped by their application identifier, keys in ascending text order.
    std::map<QString, std::vector<AidEntry>> groups;
    for (TmsDataContracts::AcquirerEmvTable &table : tables.emvTables) {
        for (std::size_t i = 0; i < table.aids.size(); ++i) {
            const TmsDataContracts::Aid &aid = table.aids[i];
            // t1_AIDLEN counts bytes and the text has two digits a byte, so a length of 7 takes
            // the first 14 characters. AIDs of different acquirers with the same identifier land
            // in one group.
            groups[aid.t1_AID.left(aid.t1_AIDLEN * 2)].push_back(AidEntry{&table, i});
        }
    }

    const TmsDataContracts::Aid *defaultAid =
        terminalInfo.model.contains(QLatin1String("PPC920")) ? getPpc920DefaultAid(tables) : nullptr;

    for (auto &[key, grouped] : groups) {
        // The AID grouped last comes first.
        const std::vector<AidEntry> entries(grouped.rbegin(), grouped.rend());
        const AidEntry *best = &entries.front();
        for (const AidEntry &entry : entries) {
            // Strictly greater, so among equal limits the entry nearest the front stays: of 1388,
            // 2710 and 2710 the second is chosen.
            if (hexLimit(entry.getAid().t1_CTLSTRNLIM) > hexLimit(best->getAid().t1_CTLSTRNLIM))
                best = &entry;
        }

        for (const AidEntry &entry : entries) {
            AidTableRecord record(entry.getAid());
            if (defaultAid) {
                // With a default AID every record carries its eight values, whatever the record's
                // own AID holds, and best is not consulted.
                record.setT1_TRMCAPAB(defaultAid->t1_TRMCAPAB);
                record.setT1_ADDTRMCP(defaultAid->t1_ADDTRMCP);
                record.setT1_FLRLIMIT(defaultAid->t1_FLRLIMIT);
                record.setT1_CTLSTRNLIM(defaultAid->t1_CTLSTRNLIM);
                record.setT1_CTLSFLRLIM(defaultAid->t1_CTLSFLRLIM);
                record.setT1_CTLSCVMLIM(defaultAid->t1_CTLSCVMLIM);
                record.setT1_TDOLDEF(defaultAid->t1_TDOLDEF);
                record.setT1_DDOLDEF(defaultAid->t1_DDOLDEF);
            } else {
                // The whole group shares the t1_CTLSFLRLIM of the AID with the highest
                // t1_CTLSTRNLIM, which need not be the highest t1_CTLSFLRLIM.
                record.setT1_CTLSFLRLIM(best->getAid().t1_CTLSFLRLIM);
            }

            // The count runs on across groups and tables: two tables of one acquirer with 3 and 2
            // AIDs use the numbers 1 to 5.
            quint16 &counter = counterOf(entry.table->acquirer);
            record.acquirerIndex = entry.table->acquirerIndex;
            record.recordIndex = counter;
            request.aidRecords.append(QString::fromLatin1(record.serialize()));

            const std::pair<quint8, quint16> written{entry.table->acquirerIndex, counter};
            if (tlvForm) {
                // With TLV support an AID knows only the record written from it.
                entry.aid().tableRecords.insert(written);
            } else {
                // Without TLV support every AID of the group gets every pair: three AIDs written
                // as records 1, 2 and 3 each end up with all three.
                for (const AidEntry &member : entries)
                    member.aid().tableRecords.insert(written);
            }
            // Advanced last, because counter is a reference and both the record and the pair need
            // the number before it moves on.
            ++counter;
        }
    }

    // The CAPK records have a numbering of their own, starting at 1 again for each acquirer.
    counters.clear();
    for (const TmsDataContracts::AcquirerEmvTable &table : tables.emvTables) {
        for (const QString &text : table.capks) {
            CapkTableRecord record;
            record.setTAB_LEN(QStringLiteral("611"));
            record.setTAB_ID(QStringLiteral("2"));
            record.parse(text);
            quint16 &counter = counterOf(table.acquirer);
            // Set after parse, so the new number stands whatever index the text carried; 7 is
            // written as "07".
            record.setTAB_RECIDX(recordIndexText(counter));
            const QString serialized = QString::fromLatin1(record.serialize());
            qDebug().noquote() << "TLR: [" + serialized + "]";
            request.capkRecords.append(serialized);
            ++counter;
        }
    }
    return request;
}

} // namespace tarvex
