/*
 * Asks for the fleet data an ALELO card wants and attaches the answers to the payment. The process
 * method reads DF70 from the device, getParametersToCapture cuts it into five bit groups, and the
 * result is kept in m_capture. The prompt methods decide from m_capture whether and what to ask,
 * so it has to be filled before they are called. Products are chosen in two steps, category first
 * and then the product within it.
 */
#include "TarvexPayment/Controller/Core/Operations/PayOperation/AleloGetAutomobileData.h"

#include "TarvexPayment/Controller/Core/IPaymentDevice.h"
#include "TarvexPayment/Controller/Core/Operations/PayOperationTransactionData.h"

#include <QDebug>

#include <algorithm>

namespace tarvex {

namespace {

// Index 0 is the leftmost character, the most significant bit of the first byte. An index past the
// end reads as not set, so a DF70 shorter than expected just asks for less.
bool bitAt(const QString &bits, qsizetype i)
{
    return i < bits.size() && bits.at(i) == u'1';
}

// A missing value stays missing. One too large for 32 bits is held at the maximum: 5000000000
// becomes 4294967295, where a plain cast would give 705032704.
std::optional<quint32> narrow(std::optional<quint64> value)
{
    if (!value)
        return std::nullopt;
    return quint32(std::min<quint64>(*value, std::numeric_limits<quint32>::max()));
}

} // namespace

// The padding keeps each bit at its fixed index: the byte 05 gives "00000101", not "101". The
// number has 32 bits, so at most four bytes can be converted; the group parsers get three at most.
// No bytes at all give "0".
QString expandBytes(const QByteArray &bytes)
{
    const quint32 number = bytes.toHex().toUInt(nullptr, 16);
    return QString::number(number, 2).rightJustified(8 * bytes.size(), u'0');
}

AleloGetAutomobileData::AleloGetAutomobileData(std::shared_ptr<IPaymentDevice> device)
    : BaseGetAutomobileData(std::move(device))
{
}

AleloGetAutomobileData::~AleloGetAutomobileData() = default;

void AleloGetAutomobileData::process(PayOperationTransactionData &data)
{
    qDebug() << "Collecting Alelo auto data";
    GetEmvDataRequest request;
    request.tags.add(EmvTags::TAG_DF70, QString());
    const GetEmvDataResponse answer = getDevice()->getEmvData(request);
    const QString df70 = answer.emvData[EmvTags::TAG_DF70];
    // Without a value m_capture stays as it was, which on a new object means that nothing is
    // asked.
    if (!df70.isEmpty())
        m_capture = getParametersToCapture(df70);

    const AleloDataToCapture &c = m_capture;
    // Leaving before the object below is created keeps the payment's fleet data untouched when the
    // card asks for nothing.
    if (!c.captureLicensePlate && !c.captureOdometer && !c.captureHourMeter && !c.captureLicenseCode
        && c.products.isEmpty())
        return;

    // The object is attached before the prompts run, so if one of them throws, the payment keeps
    // the answers given up to then.
    auto automobile = std::make_shared<GatewayDataContracts::AutomobileData>();
    data.automobileData = automobile;
    automobile->licensePlate = getLicensePlate();
    automobile->odometer = getOdometerData();
    automobile->hourMeter = getHourmeterData();
    automobile->licenseCode = getLicenseCode();
    if (!c.products.isEmpty()) {
        // The category must be known first, because the product menu is built from it. All three
        // prompts need at least one allowed product.
        automobile->productCategory = getCategorySelection();
        automobile->productCode = getProductSelection(automobile->productCategory);
        automobile->quantity = getQuantity();
    }
}

QString AleloGetAutomobileData::getLicensePlate() const
{
    qDebug() << "== getLicensePlate";
    if (!m_capture.captureLicensePlate)
        return QString();
    return getTextualClearData(GetClearDataMessageIndex::AUTOMOBILE_LICENSE_PLATE, 4, 4, std::nullopt, false,
                               QStringLiteral("Placa do veículo"), QStringLiteral("PLACA"));
}

std::optional<quint32> AleloGetAutomobileData::getOdometerData() const
{
    qDebug() << "== getOdometerData";
    if (!m_capture.captureOdometer)
        return std::nullopt;
    return narrow(getNaturalClearData(GetClearDataMessageIndex::AUTOMOBILE_ODOMETER, 1, 9, std::nullopt, QString(),
                                      QString()));
}

std::optional<quint32> AleloGetAutomobileData::getHourmeterData() const
{
    qDebug() << "== getHourmeterData";
    if (!m_capture.captureHourMeter)
        return std::nullopt;
    // No size limits are given here, so narrowing can matter. The odometer's limit of 9 digits
    // stays below the 32-bit maximum by itself.
    return narrow(getNaturalClearData(GetClearDataMessageIndex::AUTOMOBILE_HOURMETER, std::nullopt, std::nullopt,
                                      std::nullopt, QString(), QString()));
}

QString AleloGetAutomobileData::getLicenseCode() const
{
    qDebug() << "== getLicenseCode";
    if (!m_capture.captureLicenseCode)
        return QString();
    return getTextualClearData(GetClearDataMessageIndex::AUTOMOBILE_DRIVER_CODE, 1, 6, std::nullopt, false,
                               QStringLiteral("ID do condutor"), QStringLiteral("MOTORISTA"));
}

AutomobileProductCategoryEnum::CODE AleloGetAutomobileData::getCategorySelection() const
{
    // Each category appears once, in key order. A single one is taken without asking. The list
    // must not be empty, which process ensures by checking the products first.
    const QList<AutomobileProductCategoryEnum::CODE> categories = m_capture.products.uniqueKeys();
    if (categories.size() == 1)
        return categories.first();
    QStringList texts;
    for (const AutomobileProductCategoryEnum::CODE category : categories)
        texts << AutomobileProductCategoryEnum::toDisplay(category);
    const int chosen = getMenuSelection(QStringLiteral("TIPO DE PRODUTO"), texts, std::nullopt, true);
    // The menu's answer counts from 1: choosing the first text gives 1 and reads index 0. The
    // texts must therefore stay in the same order as the categories.
    return categories.at(chosen - 1);
}

AutomobileProductEnum::CODE
AleloGetAutomobileData::getProductSelection(AutomobileProductCategoryEnum::CODE category) const
{
    // Sorting gives the menu a fixed order by enum value. The shortcut below also needs more than
    // one product on the card in total, so a card that allows parking alone still gets the menu
    // with its single entry.
    QList<AutomobileProductEnum::CODE> candidates = m_capture.products.values(category);
    std::sort(candidates.begin(), candidates.end());
    // A category whose only product is the category itself (parking) needs no second menu.
    if (m_capture.products.size() > 1 && candidates.size() == 1
        && AutomobileProductEnum::toDisplay(candidates.first()) == AutomobileProductCategoryEnum::toDisplay(category))
        return candidates.first();

    QStringList texts;
    for (const AutomobileProductEnum::CODE product : candidates)
        texts << AutomobileProductEnum::toDisplay(product);
    const int chosen = getMenuSelection(QStringLiteral("PRODUTO"), texts, std::nullopt, true);
    return candidates.at(chosen - 1);
}

quint32 AleloGetAutomobileData::getQuantity() const
{
    qDebug() << "== getQuantity";
    // No answer counts as a quantity of 0.
    return narrow(getNaturalClearData(GetClearDataMessageIndex::AUTOMOBILE_PRODUCT_QUANTITY, 1, 6, std::nullopt,
                                      QStringLiteral("Quantidade"), QStringLiteral("QUANTIDADE")))
        .value_or(0);
}

// The groups take 2, 1, 3, 3 and 3 bytes, 12 in all. Where the value ends early, mid returns fewer
// bytes or none, and the bits concerned read as not set. A value starting C00000A00000 asks for
// plate and odometer and allows the fuel products 0 and 2.
AleloGetAutomobileData::AleloDataToCapture AleloGetAutomobileData::getParametersToCapture(const QString &df70) const
{
    const QByteArray bytes = QByteArray::fromHex(df70.toLatin1());
    AleloDataToCapture capture;
    parseGroup1(bytes.mid(0, 2), capture);
    parseGroup2(bytes.mid(2, 1), capture);
    parseGroup3(bytes.mid(3, 3), capture);
    parseGroup4(bytes.mid(6, 3), capture);
    parseGroup5(bytes.mid(9, 3), capture);
    return capture;
}

// The first four bits, from the left, stand for plate, odometer, hour meter and driver code. The
// bytes 40 00 set just the second, so only the odometer is asked.
void AleloGetAutomobileData::parseGroup1(const QByteArray &bytes, AleloDataToCapture &capture) const
{
    const QString bits = expandBytes(bytes);
    capture.captureLicensePlate = bitAt(bits, 0);
    capture.captureOdometer = bitAt(bits, 1);
    capture.captureHourMeter = bitAt(bits, 2);
    capture.captureLicenseCode = bitAt(bits, 3);
}

void AleloGetAutomobileData::parseGroup2(const QByteArray &bytes, AleloDataToCapture &capture) const
{
    capture.group2Flag = bitAt(expandBytes(bytes), 0);
}

// The bit index is itself the product's enum value, so bits 0 to 10 depend on the numbering of
// AutomobileProductEnum. The loop runs downwards because QMultiMap lists the values of one key
// newest first, which makes them come out ascending.
void AleloGetAutomobileData::parseGroup3(const QByteArray &bytes, AleloDataToCapture &capture) const
{
    const QString bits = expandBytes(bytes);
    for (int i = 10; i >= 0; --i) {
        if (bitAt(bits, i))
            capture.products.insert(AutomobileProductCategoryEnum::FUEL, AutomobileProductEnum::CODE(i));
    }
}

// Bits 0 to 6 stand for the enum values 11 to 17, following on from the fuel products: the bytes
// 20 00 00 set bit 2 and allow product 13.
void AleloGetAutomobileData::parseGroup4(const QByteArray &bytes, AleloDataToCapture &capture) const
{
    const QString bits = expandBytes(bytes);
    for (int i = 6; i >= 0; --i) {
        if (bitAt(bits, i))
            capture.products.insert(AutomobileProductCategoryEnum::OTHER, AutomobileProductEnum::CODE(11 + i));
    }
}

// Of these bytes just the first bit counts, and it adds the one product of the parking category.
void AleloGetAutomobileData::parseGroup5(const QByteArray &bytes, AleloDataToCapture &capture) const
{
    if (bitAt(expandBytes(bytes), 0))
        capture.products.insert(AutomobileProductCategoryEnum::PARKING, AutomobileProductEnum::PARKING);
}

} // namespace tarvex
