/*
 * Checks the entity classes without opening a database: the column definitions they produce, the
 * values a new object holds, the Qt properties they expose and how they copy. The expected texts
 * are written out by hand, so a column that is added, renamed or given another default fails here
 * until they are changed too. The tests share no state; each builds its own entities and reads
 * them through getColumns, getColumnsComplete, getColumnsWithMetadata or the meta-object.
 */
#include "TarvexPersistence/Model/Entities/Config.h"
#include "TarvexPersistence/Model/Entities/Statistics.h"
#include "TarvexPersistence/Model/Entities/Transaction.h"

#include "TarvexCommon/Enums/OperationStatus.h"

#include <QMetaProperty>
#include <QMetaType>

#include <gtest/gtest.h>

using namespace tarvex;

namespace {

// Turns a list of definitions into one text with no space after the comma, so a single comparison
// covers content, count and order.
QString joined(const QStringList &list)
{
    return list.join(QLatin1Char(','));
}

} // namespace

// The table definitions are a stored format: existing databases were created from them.
TEST(EntitySchema, ColumnDefinitionsPerTable)
{
    // The expected definitions are adjacent literals that the compiler joins, so each fragment
    // must keep its trailing comma. They follow name order, which puts id among the other columns
    // and not first.
    const struct
    {
        std::unique_ptr<BaseEntity> entity;
        const char *table;
        const char *definitions;
    } cases[] = {
        {std::make_unique<Entities::Transaction>(), "Transactions",
         "acquirerName TEXT,aid TEXT,amount NUMERIC,authorizationCode TEXT,authorizationResponseCode TEXT,"
         "brand INTEGER,cancelationDateTime TEXT,cancelationSent BOOL NOT NULL DEFAULT FALSE,captureDateTime TEXT,"
         "cardholderReceipt TEXT,chargeNsu TEXT,chargeStatus INTEGER,creationDateTime TEXT,"
         "currency INTEGER NOT NULL DEFAULT 986,emvData2ndGenerate TEXT,endAnswered BOOL NOT NULL DEFAULT FALSE,"
         "entryMode INTEGER,failedEnd TEXT,givenUp BOOL NOT NULL DEFAULT FALSE,hostNsu TEXT,"
         "id INTEGER PRIMARY KEY AUTOINCREMENT,incrementAmount NUMERIC,incrementMerchantChargeId TEXT,"
         "installmentNumber TEXT,installmentType INTEGER,"
         "isApproved BOOL NOT NULL DEFAULT FALSE,isCanceled BOOL NOT NULL DEFAULT FALSE,"
         "isCaptured BOOL NOT NULL DEFAULT FALSE,issuerScriptsResult TEXT,maskedPan TEXT,merchantChargeId TEXT,"
         "merchantReceipt TEXT,merchantTransactionId TEXT,needCompletion BOOL NOT NULL DEFAULT FALSE,"
         "operationStatus INTEGER NOT NULL DEFAULT -1,operationType INTEGER NOT NULL DEFAULT -1,paymentType INTEGER,"
         "transactionId TEXT"},
        {std::make_unique<Entities::Statistics>(), "Statistics",
         "acquirerId INTEGER NOT NULL DEFAULT 0,id INTEGER PRIMARY KEY AUTOINCREMENT,"
         "totalCancelations INTEGER NOT NULL DEFAULT 0,totalContactlessEmvInserted INTEGER NOT NULL DEFAULT 0,"
         "totalCredit INTEGER NOT NULL DEFAULT 0,totalDebit INTEGER NOT NULL DEFAULT 0,"
         "totalIccInserted INTEGER NOT NULL DEFAULT 0,totalMagneticCardReadings INTEGER NOT NULL DEFAULT 0,"
         "totalPreAuthorizations INTEGER NOT NULL DEFAULT 0,totalReversals INTEGER NOT NULL DEFAULT 0,"
         "totalTransactionsCompleted INTEGER NOT NULL DEFAULT 0,"
         "totalTransactionsDeniedOffline INTEGER NOT NULL DEFAULT 0,"
         "totalTransactionsInitiated INTEGER NOT NULL DEFAULT 0,totalVoucher INTEGER NOT NULL DEFAULT 0"},
        {std::make_unique<Entities::Config>(), "Config", "id INTEGER PRIMARY KEY AUTOINCREMENT,key TEXT,value TEXT"},
    };
    // By reference, because the unique_ptr member makes a case impossible to copy.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(c.entity->getTableName(), QLatin1String(c.table));
        EXPECT_EQ(joined(c.entity->getColumnsWithMetadata()), QLatin1String(c.definitions));
    }
}

TEST(EntitySchema, DefinitionsComeFromTheDeclaredDefaultsNotFromLaterValues)
{
    Entities::Transaction changed;
    changed.setcurrency(840);
    changed.setoperationStatus(2);
    changed.setisApproved(true);
    // The repositories compute the table on their own untouched prototype; a changed entity shows
    // its own values, which is why they never use one.
    EXPECT_TRUE(changed.getColumnsWithMetadata().contains(QStringLiteral("currency INTEGER NOT NULL DEFAULT 840")));
    // A second object still yields 986 after the first was set to 840, so the values behind the
    // definitions belong to the object and not to the class.
    EXPECT_TRUE(Entities::Transaction().getColumnsWithMetadata().contains(
        QStringLiteral("currency INTEGER NOT NULL DEFAULT 986")));
}

TEST(Entities, NewTransactionHoldsTheDeclaredInitialValues)
{
    const Entities::Transaction t;
    EXPECT_EQ(t.getId(), 0u);
    // The same -1 stands in the column definition as DEFAULT, so the object and the schema agree;
    // currency does likewise with 986.
    EXPECT_EQ(t.getoperationStatus(), -1);
    EXPECT_EQ(t.getoperationType(), -1) << "a row's operation is unknown until a payment writes it";
    EXPECT_EQ(t.getcurrency(), 986);
    EXPECT_FALSE(t.getisApproved());
    EXPECT_FALSE(t.getisCanceled());
    EXPECT_FALSE(t.getisCaptured());
    EXPECT_FALSE(t.getneedCompletion());
    // Zero here is only the object's initial value: the definitions of amount and
    // installmentNumber carry no DEFAULT.
    EXPECT_EQ(t.getamount(), 0u);
    EXPECT_EQ(t.getinstallmentNumber(), 0);
    EXPECT_TRUE(t.getmaskedPan().isEmpty());
    EXPECT_FALSE(t.getendAnswered()) << "a new operation's end was answered to nobody yet";

    const QMap<QString, QVariant> columns = t.getColumns();
    EXPECT_EQ(columns.size(), 38);
    // QMap sorts its keys by case-sensitive comparison, so capitals come before small letters:
    // isCaptured precedes issuerScriptsResult because 'C' sorts before 's'.
    const QStringList expectedOrder = {
        "acquirerName", "aid", "amount", "authorizationCode", "authorizationResponseCode", "brand",
        "cancelationDateTime", "cancelationSent", "captureDateTime", "cardholderReceipt", "chargeNsu", "chargeStatus",
        "creationDateTime", "currency", "emvData2ndGenerate", "endAnswered", "entryMode", "failedEnd", "givenUp", "hostNsu", "id",
        "incrementAmount", "incrementMerchantChargeId", "installmentNumber", "installmentType", "isApproved", "isCanceled", "isCaptured", "issuerScriptsResult",
        "maskedPan", "merchantChargeId", "merchantReceipt", "merchantTransactionId", "needCompletion",
        "operationStatus", "operationType", "paymentType", "transactionId"};
    EXPECT_EQ(columns.keys(), expectedOrder);
}

TEST(Entities, ConfigDeclaresItsFlagsAndColumnsInNameOrder)
{
    // Unlike getColumns, this map also carries the _hasDefaultValue flags. They come first because
    // '_' sorts before the small letters.
    const QMap<QString, QVariant> all = Entities::Config().getColumnsComplete();
    EXPECT_EQ(all.keys(), (QStringList{"_hasDefaultValuekey", "_hasDefaultValuevalue", "id", "key", "value"}));
    // Both flags are false, in line with the plain "key TEXT,value TEXT" of the table definition,
    // which has no NOT NULL DEFAULT.
    EXPECT_EQ(all.value("_hasDefaultValuekey"), QVariant(false));
    EXPECT_EQ(all.value("_hasDefaultValuevalue"), QVariant(false));
}

TEST(Entities, PropertyOrderIsIdThenFlagAndValuePerColumn)
{
    const QMetaObject &meta = Entities::Config::staticMetaObject;
    // propertyCount includes inherited properties, so those of QObject are skipped to reach the
    // entity's own.
    const int first = QObject::staticMetaObject.propertyCount();
    // One id plus a flag and a value for each of two columns makes 5. It asserts because the
    // indexes below rely on that count.
    ASSERT_EQ(meta.propertyCount() - first, 5);
    const char *expected[] = {"id", "_hasDefaultValuekey", "key", "_hasDefaultValuevalue", "value"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(meta.property(first + i).name(), expected[i]);
    // Index first + 1 is _hasDefaultValuekey, which the property system can read but not set.
    EXPECT_FALSE(meta.property(first + 1).isWritable());
    // Getters and setters are reachable by name, as the user interface does.
    Entities::Config c;
    // invokeMethod returns false when no invokable method matches the name and argument type, so
    // the setter must stay visible to the meta-object. Caller and object share a thread, so the
    // call has finished before the getter runs.
    EXPECT_TRUE(QMetaObject::invokeMethod(&c, "setkey", Q_ARG(QString, QStringLiteral("k"))));
    EXPECT_EQ(c.getkey(), "k");
}

TEST(Entities, CopiesAreNewParentlessObjectsWithTheSameValues)
{
    QObject parent;
    Entities::Transaction original;
    original.setParent(&parent);
    original.setId(42);
    original.setamount(1999);
    original.setchargeNsu(QStringLiteral("000123"));
    original.setinstallmentNumber(12);
    original.setisApproved(true);

    Entities::Transaction copy(original);
    EXPECT_EQ(copy.parent(), nullptr);
    // The maps include id, so a copy still names row 42 and not a new row.
    EXPECT_EQ(copy.getColumns(), original.getColumns());

    Entities::Transaction assigned;
    assigned = original;
    EXPECT_EQ(assigned.getColumns(), original.getColumns());

    Entities::Transaction moved(std::move(copy));
    EXPECT_EQ(moved.getId(), 42u);
    EXPECT_EQ(moved.getchargeNsu(), "000123");
    // A QObject parent deletes its children, which must never happen to an object on the stack.
    // Here original is destroyed before parent anyway, being declared later; detaching it removes
    // the dependence on that order.
    original.setParent(nullptr);
}

TEST(Entities, RegistersTheOperationStatusTypeNames)
{
    Entities::Config c; // any entity registers them
    // fromName searches the types registered at run time and gives an invalid type for an unknown
    // name.
    EXPECT_TRUE(QMetaType::fromName("OperationStatus::CODE").isValid());
    // On platforms where int64_t is long and qint64 is long long they are distinct types, so the
    // name has to resolve to the one Qt uses.
    EXPECT_EQ(QMetaType::fromName("int64_t"), QMetaType::fromType<qint64>());
}
