#include "TarvexTms/TmsSimulator.h"

#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>
#include <QThread>

#include <nlohmann/json.hpp>

namespace tarvex {

namespace {

QByteArray cannedActivationAnswer();
QByteArray cannedTablesAnswer();

// Built at run time rather than written out, so the sample values cannot be mistaken for real
// ones in the text of the program.
QString simulatorActivationCode()
{
    return QString(9, QLatin1Char('7'));
}

QString placeholderDocument()
{
    return QString(14, QLatin1Char('1'));
}

nlohmann::json parse(const QByteArray &text)
{
    return nlohmann::json::parse(text.constData(), text.constData() + text.size());
}

TmsDataContracts::ActivationResponse readActivation(const QByteArray &text)
{
    TmsDataContracts::ActivationResponse response;
    from_json(parse(text), response);
    return response;
}

} // namespace

TmsSimulator::TmsSimulator()
    : m_activationResponse(cannedActivationAnswer())
{
    setEmvTablesResponse(cannedTablesAnswer());
}

TmsSimulator::~TmsSimulator() = default;

void TmsSimulator::delay() const
{
    if (m_delayMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_delayMs));
}

TmsDataContracts::CreateCheckoutActivationMfaResponse
TmsSimulator::createCheckoutActivationMfa(const TmsDataContracts::CreateCheckoutActivationMfaRequest &)
{
    return {};
}

TmsDataContracts::ActivationResponse
TmsSimulator::validateCheckoutActivationMfa(const TmsDataContracts::ActivationRequest &)
{
    return {};
}

TmsDataContracts::ActivationResponse TmsSimulator::activateTerminal(const TmsDataContracts::ActivationRequest &request)
{
    qDebug() << "== TmsSimulator::activateTerminal";
    delay();
    if (request.code != simulatorActivationCode())
        return {};

    TmsDataContracts::ActivationResponse response = readActivation(m_activationResponse);
    // Freshly read, so the merchant record is this answer's alone.
    if (response.merchant)
        response.merchant->cnpj = placeholderDocument();
    response.refreshToken = QStringLiteral("placeholderRenewB");
    response.accessToken = QStringLiteral("placeholderAuthA");
    return response;
}

TmsDataContracts::ActivationResponse TmsSimulator::getMerchant()
{
    delay();
    return readActivation(m_activationResponse);
}

Models::AbstractResponseModel TmsSimulator::deactivateTerminal() const
{
    return {};
}

TmsDataContracts::EmvTablesResponse TmsSimulator::getTables(const TmsDataContracts::EmvTablesRequest &)
{
    delay();
    if (m_getTablesShouldSucceed)
        return m_emvTablesResponse;
    return {};
}

TmsDataContracts::StatisticsResponse TmsSimulator::pushStatistics(const TmsDataContracts::StatisticsRequest &)
{
    qDebug() << "== TmsSimulator::pushStatistics";
    if (!m_pushStatisticsResponses.isEmpty())
        return m_pushStatisticsResponses.takeFirst();
    TmsDataContracts::StatisticsResponse response;
    response.success = true;
    response.needEmvTableUpdate = false;
    return response;
}

TmsDataContracts::UpdateResponse TmsSimulator::checkForUpdate(const TmsDataContracts::UpdateRequest &)
{
    qDebug() << "== TmsSimulator::checkForUpdate";
    TmsDataContracts::UpdateResponse response;
    response.success = true;
    return response;
}

TmsDataContracts::DownloadAssetsResponse TmsSimulator::downloadAssets(const TmsDataContracts::DownloadAssetsRequest &)
{
    qDebug() << "== TmsSimulator::download";
    TmsDataContracts::DownloadAssetsResponse response;
    response.success = true;
    return response;
}

Models::AbstractResponseModel TmsSimulator::sendMetadata(const TmsDataContracts::MetadataRequest &)
{
    qDebug() << "== TmsSimulator::sendMetadata";
    Models::AbstractResponseModel response;
    response.success = true;
    return response;
}

TmsDataContracts::CheckoutResponse TmsSimulator::checkActivation(const QString &)
{
    TmsDataContracts::CheckoutResponse response;
    response.success = true;
    response.status = CheckoutStatusEnum::UNDEFINED;
    return response;
}

void TmsSimulator::setDelayMs(int delayMs)
{
    m_delayMs = delayMs;
}

void TmsSimulator::setGetTablesShouldSucceed(bool succeed)
{
    m_getTablesShouldSucceed = succeed;
}

void TmsSimulator::addPushStatisticsResponse(const TmsDataContracts::StatisticsResponse &response)
{
    m_pushStatisticsResponses.append(response);
}

void TmsSimulator::setActivationResponse(const TmsDataContracts::ActivationResponse &response)
{
    m_activationResponse = QByteArray::fromStdString(nlohmann::json(response).dump());
}

TmsDataContracts::ActivationResponse TmsSimulator::getActivationResponse() const
{
    return readActivation(m_activationResponse);
}

void TmsSimulator::setEmvTablesResponse(const TmsDataContracts::EmvTablesResponse &response)
{
    m_emvTablesResponse = response;
}

void TmsSimulator::setEmvTablesResponse(const QByteArray &json)
{
    TmsDataContracts::EmvTablesResponse response;
    from_json(parse(json), response);
    m_emvTablesResponse = std::move(response);
}

namespace {

// A sample merchant with one acquirer setting. The address, contact list and category are
// keys the merchant reader passes over, as in a real answer.
QByteArray cannedActivationAnswer()
{
    return QByteArray(R"canned({
    "success": true,
    "errors": [],
    "traceKey": "c7e4a1d2-3f58-4b9e-a06d-2d91f8b7e514",
    "merchant": {
        "id": "0b7d4f2e-91c3-4a6f-8e15-3c2a9d7b6f40",
        "cnpj": "12345678000195",
        "fantasyName": "LOJA SIMULADA",
        "isActive": true,
        "acquirerSettings": [
            {
                "acquirer": "Simulator",
                "merchantIdOnAcquirer": "000000000000001",
                "isActive": true
            }
        ],
        "taxPlans": [],
        "address": {
            "street": "RUA DAS FLORES",
            "number": "100",
            "city": "SAO PAULO",
            "state": "SP",
            "zipCode": "01001000"
        },
        "contacts": [],
        "merchantCategoryCode": 5999
    }
})canned");
}

// One acquirer table for "Simulator" (seven AID records, seven products) and four QR-code
// schemes, in the layout of the service's tables answer.
QByteArray cannedTablesAnswer()
{
    return QByteArray(R"canned({
  "success": true,
  "errors": [],
  "traceKey": "5b1f0c52-8e3a-4d27-b6c9-71e2a4d9f0c3",
  "emvTables": [
    {
      "acquirer": "Simulator",
      "tableVersion": "2406170001",
      "acquirerVersion": "3.2.1",
      "acquirerIndex": 8,
      "acquirerRestrictions": {
        "encryptPan": false,
        "allowPreAuthorization": true,
        "allowIssuerInstallmentType": true,
        "allowContactlessMagnetic": false,
        "panMaskBegin": 6,
        "panMaskEnd": 4,
        "fallbackCounter": 3,
        "pendingResolutionDays": 2,
        "report1stGenerateAcError": true
      },
      "capks": [
        "61120801A00000000392001000003176BC09B46ED3667F9E68DB4879573ED298B11C6FEB42A5C1C9BDF3935251C5D8C9127AB82C18D9353A1CF638D531E11EF8AAB2819CF131B4DFD5C146BD50EFC45305B7D7C97BCD85DD4FE74A8D2F255A12BECE5F832C7B1D718EA8C26DCE581818D7C956B7D5AE30C9CD60C515EA7D5F64083B3DB5F83236F1C71BC79E9048E14975886CF166C88600979A5309BF725737130D4EC6E4A0684DAF9C753805765F5F2863F37B8123938A87CF640D2AFCF96A00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000014AC863CB6AE26972B9D07171C73B6007690321BE000000000000000000000000000000000000000000",
        "61120802A00000000394001000003248D626A757ADFDF9BFC986E98E1FE5FE9E1A9F4A5F09123D45237691BAE7369740B40ED843354E6ED225F5D09EF39CC191F36ED8603E7D8F9DB04BDA4C9004363FAAD2217B4B0C0B4CDFDE17B0ABE4DCDE4077ACBF3CD886118D86492E61FFAC92C4CBB9287A8746C02DE1D9D437D65C9DB1E2B96F4BC080A5BE625B60AC58D74A95BE0BF4DFE3EB7F6ED8DE163B04783F07E04E083719E7D9A8F2A060B39190D75C5A1C4BBF3130B0B9E20E07B48F15CB00855626DCA6969E05E02717FF518A4553C2916FA728450322D9BF3AF31DD30E8CDCE1F360D747CAB7B93040E8F64A842D7A443BEC1BB4E748353E8731029AB3F86615ABE80245C71010191C6AA161D38AE89D91BF82D6A5270050100000000000000000000000000000000000000000000",
        "61120803A000000004050010000031762242193942168743CD2F713A908E9F6FCF696A56BE9FC3D72365C04E9916DEDFF388BA2F972D10417092EC02D8E9529D6182D385768E8DF01822F27BF55D029BBDD8B6BA46020CC620D4DA8A3DF0A5A66BC02173BD0E0DAA57592C38757D70DCC82C33770650344A02AB8D8B82AEC66017CC6562DF51AF9301937DCD7F259C8DE500BFFDB7E8AE6C0C972501C9D567ACEEF782B9AC37ADED4D47F815B527227C8D8ECABD81719D8CC8751346CCBE6FB50000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001CE7CFAFF4C34C90C3AFBF1858CE64CF7C3614497000000000000000000000000000000000000000000",
        "61120807A00000000392001000003176BC09B46ED3667F9E68DB4879573ED298B11C6FEB42A5C1C9BDF3935251C5D8C9127AB82C18D9353A1CF638D531E11EF8AAB2819CF131B4DFD5C146BD50EFC45305B7D7C97BCD85DD4FE74A8D2F255A12BECE5F832C7B1D718EA8C26DCE581818D7C956B7D5AE30C9CD60C515EA7D5F64083B3DB5F83236F1C71BC79E9048E14975886CF166C88600979A5309BF725737130D4EC6E4A0684DAF9C753805765F5F2863F37B8123938A87CF640D2AFCF96A00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000014AC863CB6AE26972B9D07171C73B6007690321BE000000000000000000000000000000000000000000",
        "61120804A0000000040600100000324806C7E88F0622E31EF78A0857A0C4DF93E77220FEB6B3B6C3E9769D0770694FEBFC6FAC0EB21FFED8A6D21F602B8EAD5707A75A5723962C8CA22E5EDB04B06C00D203DE1B5CCC62B0E32B0884BED841D573B3008A701D76262BC15DA2604F2FF8023E92D0ED3A22F5C16909D46B0C75CFC41E9625F4AC15916937EA30F3B998D1F621BF5E2E3158C10F3DE5973F5DD0A52AA5B7B588F6A827382F4499EC308BC30B2B3546087A7014E569098FF538A8509D7897233AC56B06F9FA5758335C1DA681FC6E3A9784ACFA97359837A5B8024BBFD0FC0B678AE12F7DF19E65FD048E09D1AA5C03D63D85ED01B64752683C0ED6C4AE5B293F8DE7521F36F6A82928C3064AF290388672711E81BC8C02C000000000000000000000000000000000000000000",
        "61120805A000000651010010000032489DBCEE4A1BA7334EBBB1BB46CCF452D34D97D9E68D5A1BF89AF5DDBC2E02A0FEB437FD2C39F60A4B93A31A3816F6FB4C220BEC76AF31F548500C0C00B421B06503505132766BD98F1A672836916B0F25F0C8322383097440BC4754E1C86E3D0F6DBCF56A9FA11B0FA1E9F9732348253006993A3B330B12C1156109381B97AE3F51285925710032FDD6B75073E6376A3A7004F38C39A333F38E616BC45B85C227E6D532183776BE39DC6590687C2BF48389B7624AF5CC3D346D07A8836733AAD19C9F93E1BE740681D71171F4C1972A3AF4AAA875B29D9CC8B8865D2CC452A15CB9702CBCECF690AEEA2D057CC877A76C8DAE3542B3326EB71E1F8F666F6C4D084D8489200FD405BE5430FAD26000000000000000000000000000000000000000000",
        "61120806A0000004940100100000317664D1012D783DFD0DC2A4F3004518A08D7CD07904CE116E37FF9978A3BA703C22A49DC7C2BD913E3704C3593A7CB340CB78E9A388306B53FAB99C076B40D4651EE57B631E6D4A8DABD9A061882725F476C55BC089D54D72EF88092F43C07AE8D6A5E59AE5106EEB2508108C7EE24425F8ABABECC4C822AFC027616DD63CFDDFC543DAD6743C7347008565028D05436724F9A095342E13307E168C2711188863DFCC0C46D5E815F4C2DFE84F4F37D7CF010000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001985281B097F2B91DFAF99D7C1AACB3AB5B3EB990000000000000000000000000000000000000000000"
      ],
      "products": [
        {
          "label": "VISA CREDITO",
          "brandCode": "Visa",
          "paymentType": "Credit",
          "isVoucher": false,
          "preAuthorizationSupportInstallment": true,
          "cardRestrictions": {
            "allowIcc": true,
            "allowContactless": true,
            "allowMagneticStripe": true,
            "allowTypedPan": false,
            "allowMagneticFallback": true,
            "allowTypedFallback": false,
            "askTypedTransactionForCvv": false,
            "askMagneticTransactionForCvv": false,
            "askMagneticTransaction4LastDigits": false,
            "allowEmptyCvv": false,
            "requirePin": 0,
            "ignoreServiceCodeForIccCheck": false,
            "supportBoardingTaxFee": false,
            "useLuhnAlgorithmWithTypedPan": false,
            "supportPositiveConfirmation": false,
            "validateExpirationDate": true,
            "readTrack1": true,
            "readTrack2": true,
            "maxCvvLength": 3
          },
          "transactionRestrictions": [
            {
              "applyToAll": false,
              "paymentType": "Credit",
              "installmentType": "None",
              "minInstallmentNumber": 1,
              "maxInstallmentNumber": 1,
              "minInstallmentAmount": 100,
              "maxInstallmentAmount": 5000000,
              "minTransactionAmount": 100,
              "maxTransactionAmount": 5000000
            },
            {
              "applyToAll": false,
              "paymentType": "Credit",
              "installmentType": "Merchant",
              "minInstallmentNumber": 2,
              "maxInstallmentNumber": 12,
              "minInstallmentAmount": 500,
              "maxInstallmentAmount": 5000000,
              "minTransactionAmount": 1000,
              "maxTransactionAmount": 5000000
            },
            {
              "applyToAll": false,
              "paymentType": "Credit",
              "installmentType": "Issuer",
              "minInstallmentNumber": 2,
              "maxInstallmentNumber": 18,
              "minTransactionAmount": 1000
            }
          ],
          "ranges": [
            {
              "begin": 400000,
              "end": 499999,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            }
          ]
        },
        {
          "label": "VISA DEBITO",
          "brandCode": "Visa",
          "paymentType": "Debit",
          "cardRestrictions": {
            "allowIcc": true,
            "allowContactless": true,
            "allowMagneticStripe": true,
            "allowTypedPan": false,
            "allowMagneticFallback": true,
            "allowTypedFallback": false,
            "askTypedTransactionForCvv": false,
            "askMagneticTransactionForCvv": false,
            "askMagneticTransaction4LastDigits": false,
            "allowEmptyCvv": false,
            "requirePin": 1,
            "ignoreServiceCodeForIccCheck": false,
            "supportBoardingTaxFee": false,
            "useLuhnAlgorithmWithTypedPan": false,
            "supportPositiveConfirmation": false,
            "validateExpirationDate": true,
            "readTrack1": true,
            "readTrack2": true
          },
          "transactionRestrictions": [
            {
              "applyToAll": true,
              "paymentType": "Debit",
              "installmentType": "None",
              "minTransactionAmount": 100,
              "maxTransactionAmount": 3000000
            }
          ],
          "ranges": [
            {
              "begin": 400000,
              "end": 499999,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            }
          ]
        },
        {
          "label": "MASTERCARD CREDITO",
          "brandCode": "MasterCard",
          "paymentType": "Credit",
          "cardRestrictions": {
            "allowIcc": true,
            "allowContactless": true,
            "allowMagneticStripe": true,
            "allowTypedPan": true,
            "allowMagneticFallback": true,
            "allowTypedFallback": false,
            "askTypedTransactionForCvv": true,
            "askMagneticTransactionForCvv": false,
            "askMagneticTransaction4LastDigits": false,
            "allowEmptyCvv": false,
            "requirePin": 0,
            "ignoreServiceCodeForIccCheck": false,
            "supportBoardingTaxFee": false,
            "useLuhnAlgorithmWithTypedPan": true,
            "supportPositiveConfirmation": false,
            "validateExpirationDate": true,
            "readTrack1": true,
            "readTrack2": true,
            "maxCvvLength": 3
          },
          "transactionRestrictions": [
            {
              "applyToAll": false,
              "paymentType": "Credit",
              "installmentType": "None",
              "minInstallmentNumber": 1,
              "maxInstallmentNumber": 1,
              "minInstallmentAmount": 100,
              "maxInstallmentAmount": 5000000,
              "minTransactionAmount": 100,
              "maxTransactionAmount": 5000000
            },
            {
              "applyToAll": false,
              "paymentType": "Credit",
              "installmentType": "Merchant",
              "minInstallmentNumber": 2,
              "maxInstallmentNumber": 12,
              "minInstallmentAmount": 500,
              "maxInstallmentAmount": 5000000,
              "minTransactionAmount": 1000,
              "maxTransactionAmount": 5000000
            },
            {
              "applyToAll": false,
              "paymentType": "Credit",
              "installmentType": "Issuer",
              "minInstallmentNumber": 2,
              "maxInstallmentNumber": 18,
              "minTransactionAmount": 1000
            }
          ],
          "ranges": [
            {
              "begin": 5100000000,
              "end": 5599999999,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            },
            {
              "begin": 222100,
              "end": 272099,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            }
          ]
        },
        {
          "label": "MAESTRO",
          "brandCode": "Maestro",
          "paymentType": "Debit",
          "cardRestrictions": {
            "allowIcc": true,
            "allowContactless": true,
            "allowMagneticStripe": true,
            "allowTypedPan": false,
            "allowMagneticFallback": true,
            "allowTypedFallback": false,
            "askTypedTransactionForCvv": false,
            "askMagneticTransactionForCvv": false,
            "askMagneticTransaction4LastDigits": false,
            "allowEmptyCvv": false,
            "requirePin": 1,
            "ignoreServiceCodeForIccCheck": false,
            "supportBoardingTaxFee": false,
            "useLuhnAlgorithmWithTypedPan": false,
            "supportPositiveConfirmation": false,
            "validateExpirationDate": true,
            "readTrack1": true,
            "readTrack2": true
          },
          "transactionRestrictions": [
            {
              "applyToAll": true,
              "paymentType": "Debit",
              "installmentType": "None",
              "minTransactionAmount": 100,
              "maxTransactionAmount": 3000000
            }
          ],
          "ranges": [
            {
              "begin": 5000000000,
              "end": 5099999999,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            },
            {
              "begin": 560000,
              "end": 699999,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            }
          ]
        },
        {
          "label": "ELO CREDITO",
          "brandCode": "Elo",
          "paymentType": "Credit",
          "preAuthorizationSupportInstallment": false,
          "cardRestrictions": {
            "allowIcc": true,
            "allowContactless": true,
            "allowMagneticStripe": true,
            "allowTypedPan": false,
            "allowMagneticFallback": true,
            "allowTypedFallback": false,
            "askTypedTransactionForCvv": false,
            "askMagneticTransactionForCvv": false,
            "askMagneticTransaction4LastDigits": false,
            "allowEmptyCvv": false,
            "requirePin": 0,
            "ignoreServiceCodeForIccCheck": false,
            "supportBoardingTaxFee": false,
            "useLuhnAlgorithmWithTypedPan": false,
            "supportPositiveConfirmation": false,
            "validateExpirationDate": true,
            "readTrack1": true,
            "readTrack2": true,
            "maxCvvLength": 3
          },
          "transactionRestrictions": [
            {
              "applyToAll": false,
              "paymentType": "Credit",
              "installmentType": "None",
              "minInstallmentNumber": 1,
              "maxInstallmentNumber": 1,
              "minInstallmentAmount": 100,
              "maxInstallmentAmount": 5000000,
              "minTransactionAmount": 100,
              "maxTransactionAmount": 5000000
            },
            {
              "applyToAll": false,
              "paymentType": "Credit",
              "installmentType": "Merchant",
              "minInstallmentNumber": 2,
              "maxInstallmentNumber": 12,
              "minInstallmentAmount": 500,
              "maxInstallmentAmount": 5000000,
              "minTransactionAmount": 1000,
              "maxTransactionAmount": 5000000
            },
            {
              "applyToAll": false,
              "paymentType": "Credit",
              "installmentType": "Issuer",
              "minInstallmentNumber": 2,
              "maxInstallmentNumber": 18,
              "minTransactionAmount": 1000
            }
          ],
          "ranges": [
            {
              "begin": 636368,
              "end": 636368,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": true
            },
            {
              "begin": 438935,
              "end": 438935,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            },
            {
              "begin": 504175,
              "end": 504175,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            }
          ]
        },
        {
          "label": "ELO DEBITO",
          "brandCode": "Elo",
          "paymentType": "Debit",
          "cardRestrictions": {
            "allowIcc": true,
            "allowContactless": true,
            "allowMagneticStripe": true,
            "allowTypedPan": false,
            "allowMagneticFallback": true,
            "allowTypedFallback": false,
            "askTypedTransactionForCvv": false,
            "askMagneticTransactionForCvv": false,
            "askMagneticTransaction4LastDigits": false,
            "allowEmptyCvv": false,
            "requirePin": 1,
            "ignoreServiceCodeForIccCheck": false,
            "supportBoardingTaxFee": false,
            "useLuhnAlgorithmWithTypedPan": false,
            "supportPositiveConfirmation": false,
            "validateExpirationDate": true,
            "readTrack1": true,
            "readTrack2": true
          },
          "transactionRestrictions": [
            {
              "applyToAll": true,
              "paymentType": "Debit",
              "installmentType": "None",
              "minTransactionAmount": 100,
              "maxTransactionAmount": 3000000
            }
          ],
          "ranges": [
            {
              "begin": 650031,
              "end": 650033,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            },
            {
              "begin": 650035,
              "end": 650051,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            }
          ]
        },
        {
          "label": "TICKET FROTA",
          "brandCode": "Ticket",
          "paymentType": "Voucher",
          "isVoucher": true,
          "paymentSubTypes": [
            "VoucherVehicle"
          ],
          "cardRestrictions": {
            "allowIcc": true,
            "allowContactless": false,
            "allowMagneticStripe": true,
            "allowTypedPan": false,
            "allowMagneticFallback": true,
            "allowTypedFallback": false,
            "askTypedTransactionForCvv": false,
            "askMagneticTransactionForCvv": false,
            "askMagneticTransaction4LastDigits": false,
            "allowEmptyCvv": false,
            "requirePin": 1,
            "ignoreServiceCodeForIccCheck": false,
            "supportBoardingTaxFee": false,
            "useLuhnAlgorithmWithTypedPan": false,
            "supportPositiveConfirmation": true,
            "validateExpirationDate": true,
            "readTrack1": true,
            "readTrack2": true
          },
          "transactionRestrictions": [
            {
              "applyToAll": true,
              "paymentType": "Voucher",
              "installmentType": "None"
            }
          ],
          "positiveConfirmation": {
            "endpoint": "https://tms.example.invalid/v1/checkout/metadata",
            "minAmount": 1000,
            "cardEntryModes": [
              "Emv",
              "MagneticStripe"
            ],
            "inputs": [
              {
                "key": "plate",
                "label": "PLACA",
                "description": "Digite a placa",
                "type": "Text",
                "minSize": 7,
                "maxSize": 7
              },
              {
                "key": "odometer",
                "label": "KM",
                "description": "Quilometragem",
                "type": "Number",
                "maxSize": 7,
                "blocker": true
              }
            ]
          },
          "ranges": [
            {
              "begin": 603342,
              "end": 603342,
              "track1Mandatory": false,
              "track2Mandatory": true,
              "isSpecial": false
            }
          ]
        }
      ],
      "encryption": [
        {
          "keyIndex": 8,
          "encryptionType": 2,
          "pin": false,
          "priority": 2,
          "workingKey": "99D60A022E1EC55EDD33B157BE96498A"
        },
        {
          "keyIndex": 16,
          "encryptionType": 2,
          "pin": true,
          "priority": 1,
          "workingKey": "1B221E476DD6522FB36F38160830162D"
        },
        {
          "keyIndex": 17,
          "encryptionType": 4,
          "pin": true,
          "priority": 1
        }
      ],
      "aids": [
        {
          "t1_AIDLEN": 7,
          "t1_AID": "A0000000031010000000000000000000",
          "t1_APPTYPE": "01",
          "t1_APPVER1": "008C",
          "t1_APPVER2": "008C",
          "t1_APPVER3": "008C",
          "t1_TRMCNTRY": "076",
          "t1_TRNCURR": "986",
          "t1_TRNCRREXP": "2",
          "t1_MERCHID": "000000000000001",
          "t1_MCC": "5999",
          "t1_TRMID": "TVX00001",
          "t1_TRMCAPAB": "E0F0C8",
          "t1_ADDTRMCP": "6000F0A001",
          "t1_TRMTYP": "22",
          "t1_TACDEF": "DC4000A800",
          "t1_TACDEN": "0010000000",
          "t1_TACONL": "DC4004F800",
          "t1_FLRLIMIT": "00000000",
          "t1_TCC": "R",
          "t1_TDOLDEF": "9F02065F2A029A039C0195059F37040000000000",
          "t1_DDOLDEF": "9F37040000000000000000000000000000000000",
          "thresholdForRandomBiasedSelection": "000000000",
          "targetPercentageForRandomBiasedSelection": "00",
          "maxTargetPercentageForRandomBiasedSelection": "00",
          "mandatoryEmvTags": "5F2A82959A9C9F029F039F109F1A9F269F279F339F349F369F37",
          "approvedFncEmvTags": "9F279F26959B",
          "deniedFncEmvTags": "9F279F2695",
          "tarvexEmvTags": "9F069F129F10",
          "t1_CTLSZEROAM": "1",
          "t1_CTLSMODE": "1",
          "t1_CTLSTRNLIM": "99999999",
          "t1_CTLSFLRLIM": "00000000",
          "t1_CTLSCVMLIM": "00020000",
          "t1_CTLSAPPVER": "008C",
          "t1_CTLSTACDEF": "DC4000A800",
          "t1_CTLSTACDEN": "0010000000",
          "t1_CTLSTACONL": "DC4004F800",
          "t1_CTLSTRMCP": "E068C8",
          "t1_MOBCVM": "0",
          "t1_CTLSADDTC": "6000F0A001",
          "t1_CTLSMBTLIM": "00020000",
          "t1_CTLSISSSCR": "0"
        },
        {
          "t1_AIDLEN": 7,
          "t1_AID": "A0000000032010000000000000000000",
          "t1_APPTYPE": "02",
          "t1_APPVER1": "008C",
          "t1_APPVER2": "008C",
          "t1_APPVER3": "008C",
          "t1_TRMCNTRY": "076",
          "t1_TRNCURR": "986",
          "t1_TRNCRREXP": "2",
          "t1_MERCHID": "000000000000001",
          "t1_MCC": "5999",
          "t1_TRMID": "TVX00001",
          "t1_TRMCAPAB": "E0F0C8",
          "t1_ADDTRMCP": "6000F0A001",
          "t1_TRMTYP": "22",
          "t1_TACDEF": "DC4000A800",
          "t1_TACDEN": "0010000000",
          "t1_TACONL": "DC4004F800",
          "t1_FLRLIMIT": "00000000",
          "t1_TCC": "R",
          "t1_TDOLDEF": "9F02065F2A029A039C0195059F37040000000000",
          "t1_DDOLDEF": "9F37040000000000000000000000000000000000",
          "thresholdForRandomBiasedSelection": "000000000",
          "targetPercentageForRandomBiasedSelection": "00",
          "maxTargetPercentageForRandomBiasedSelection": "00",
          "mandatoryEmvTags": "5F2A82959A9C9F029F039F109F1A9F269F279F339F349F369F37",
          "approvedFncEmvTags": "9F279F26959B",
          "deniedFncEmvTags": "9F279F2695",
          "tarvexEmvTags": "9F069F129F10",
          "t1_CTLSZEROAM": "1",
          "t1_CTLSMODE": "1",
          "t1_CTLSTRNLIM": "99999999",
          "t1_CTLSFLRLIM": "00000000",
          "t1_CTLSCVMLIM": "00020000",
          "t1_CTLSAPPVER": "008C",
          "t1_CTLSTACDEF": "DC4000A800",
          "t1_CTLSTACDEN": "0010000000",
          "t1_CTLSTACONL": "DC4004F800",
          "t1_CTLSTRMCP": "E068C8",
          "t1_MOBCVM": "0",
          "t1_CTLSADDTC": "6000F0A001",
          "t1_CTLSMBTLIM": "00020000",
          "t1_CTLSISSSCR": "0"
        },
        {
          "t1_AIDLEN": 7,
          "t1_AID": "A0000000041010000000000000000000",
          "t1_APPTYPE": "01",
          "t1_APPVER1": "0002",
          "t1_APPVER2": "0002",
          "t1_APPVER3": "0002",
          "t1_TRMCNTRY": "076",
          "t1_TRNCURR": "986",
          "t1_TRNCRREXP": "2",
          "t1_MERCHID": "000000000000001",
          "t1_MCC": "5999",
          "t1_TRMID": "TVX00001",
          "t1_TRMCAPAB": "E0F0C8",
          "t1_ADDTRMCP": "6000F0A001",
          "t1_TRMTYP": "22",
          "t1_TACDEF": "DC4000A800",
          "t1_TACDEN": "0010000000",
          "t1_TACONL": "DC4004F800",
          "t1_FLRLIMIT": "00000000",
          "t1_TCC": "R",
          "t1_TDOLDEF": "9F02065F2A029A039C0195059F37040000000000",
          "t1_DDOLDEF": "9F37040000000000000000000000000000000000",
          "thresholdForRandomBiasedSelection": "000000000",
          "targetPercentageForRandomBiasedSelection": "00",
          "maxTargetPercentageForRandomBiasedSelection": "00",
          "mandatoryEmvTags": "5F2A82959A9C9F029F039F109F1A9F269F279F339F349F369F37",
          "approvedFncEmvTags": "9F279F26959B",
          "deniedFncEmvTags": "9F279F2695",
          "tarvexEmvTags": "9F069F129F10",
          "t1_CTLSZEROAM": "1",
          "t1_CTLSMODE": "1",
          "t1_CTLSTRNLIM": "99999999",
          "t1_CTLSFLRLIM": "00000000",
          "t1_CTLSCVMLIM": "00020000",
          "t1_CTLSAPPVER": "0002",
          "t1_CTLSTACDEF": "DC4000A800",
          "t1_CTLSTACDEN": "0010000000",
          "t1_CTLSTACONL": "DC4004F800",
          "t1_CTLSTRMCP": "E068C8",
          "t1_MOBCVM": "0",
          "t1_CTLSADDTC": "6000F0A001",
          "t1_CTLSMBTLIM": "00020000",
          "t1_CTLSISSSCR": "0"
        },
        {
          "t1_AIDLEN": 7,
          "t1_AID": "A0000000043060000000000000000000",
          "t1_APPTYPE": "02",
          "t1_APPVER1": "0002",
          "t1_APPVER2": "0002",
          "t1_APPVER3": "0002",
          "t1_TRMCNTRY": "076",
          "t1_TRNCURR": "986",
          "t1_TRNCRREXP": "2",
          "t1_MERCHID": "000000000000001",
          "t1_MCC": "5999",
          "t1_TRMID": "TVX00001",
          "t1_TRMCAPAB": "E0F0C8",
          "t1_ADDTRMCP": "6000F0A001",
          "t1_TRMTYP": "22",
          "t1_TACDEF": "DC4000A800",
          "t1_TACDEN": "0010000000",
          "t1_TACONL": "DC4004F800",
          "t1_FLRLIMIT": "00000000",
          "t1_TCC": "R",
          "t1_TDOLDEF": "9F02065F2A029A039C0195059F37040000000000",
          "t1_DDOLDEF": "9F37040000000000000000000000000000000000",
          "thresholdForRandomBiasedSelection": "000000000",
          "targetPercentageForRandomBiasedSelection": "00",
          "maxTargetPercentageForRandomBiasedSelection": "00",
          "mandatoryEmvTags": "5F2A82959A9C9F029F039F109F1A9F269F279F339F349F369F37",
          "approvedFncEmvTags": "9F279F26959B",
          "deniedFncEmvTags": "9F279F2695",
          "tarvexEmvTags": "9F069F129F10",
          "t1_CTLSZEROAM": "1",
          "t1_CTLSMODE": "1",
          "t1_CTLSTRNLIM": "99999999",
          "t1_CTLSFLRLIM": "00000000",
          "t1_CTLSCVMLIM": "00020000",
          "t1_CTLSAPPVER": "0002",
          "t1_CTLSTACDEF": "DC4000A800",
          "t1_CTLSTACDEN": "0010000000",
          "t1_CTLSTACONL": "DC4004F800",
          "t1_CTLSTRMCP": "E068C8",
          "t1_MOBCVM": "0",
          "t1_CTLSADDTC": "6000F0A001",
          "t1_CTLSMBTLIM": "00020000",
          "t1_CTLSISSSCR": "0"
        },
        {
          "t1_AIDLEN": 7,
          "t1_AID": "A0000006511010000000000000000000",
          "t1_APPTYPE": "01",
          "t1_APPVER1": "0001",
          "t1_APPVER2": "0001",
          "t1_APPVER3": "0001",
          "t1_TRMCNTRY": "076",
          "t1_TRNCURR": "986",
          "t1_TRNCRREXP": "2",
          "t1_MERCHID": "000000000000001",
          "t1_MCC": "5999",
          "t1_TRMID": "TVX00001",
          "t1_TRMCAPAB": "E0F0C8",
          "t1_ADDTRMCP": "6000F0A001",
          "t1_TRMTYP": "22",
          "t1_TACDEF": "DC4000A800",
          "t1_TACDEN": "0010000000",
          "t1_TACONL": "DC4004F800",
          "t1_FLRLIMIT": "00000000",
          "t1_TCC": "R",
          "t1_TDOLDEF": "9F02065F2A029A039C0195059F37040000000000",
          "t1_DDOLDEF": "9F37040000000000000000000000000000000000",
          "thresholdForRandomBiasedSelection": "000000000",
          "targetPercentageForRandomBiasedSelection": "00",
          "maxTargetPercentageForRandomBiasedSelection": "00",
          "mandatoryEmvTags": "5F2A82959A9C9F029F039F109F1A9F269F279F339F349F369F37",
          "approvedFncEmvTags": "9F279F26959B",
          "deniedFncEmvTags": "9F279F2695",
          "tarvexEmvTags": "9F069F129F10",
          "t1_CTLSZEROAM": "1",
          "t1_CTLSMODE": "1",
          "t1_CTLSTRNLIM": "99999999",
          "t1_CTLSFLRLIM": "00000000",
          "t1_CTLSCVMLIM": "00020000",
          "t1_CTLSAPPVER": "0001",
          "t1_CTLSTACDEF": "DC4000A800",
          "t1_CTLSTACDEN": "0010000000",
          "t1_CTLSTACONL": "DC4004F800",
          "t1_CTLSTRMCP": "E068C8",
          "t1_MOBCVM": "0",
          "t1_CTLSADDTC": "6000F0A001",
          "t1_CTLSMBTLIM": "00020000",
          "t1_CTLSISSSCR": "0"
        },
        {
          "t1_AIDLEN": 7,
          "t1_AID": "A0000006512010000000000000000000",
          "t1_APPTYPE": "02",
          "t1_APPVER1": "0001",
          "t1_APPVER2": "0001",
          "t1_APPVER3": "0001",
          "t1_TRMCNTRY": "076",
          "t1_TRNCURR": "986",
          "t1_TRNCRREXP": "2",
          "t1_MERCHID": "000000000000001",
          "t1_MCC": "5999",
          "t1_TRMID": "TVX00001",
          "t1_TRMCAPAB": "E0F0C8",
          "t1_ADDTRMCP": "6000F0A001",
          "t1_TRMTYP": "22",
          "t1_TACDEF": "DC4000A800",
          "t1_TACDEN": "0010000000",
          "t1_TACONL": "DC4004F800",
          "t1_FLRLIMIT": "00000000",
          "t1_TCC": "R",
          "t1_TDOLDEF": "9F02065F2A029A039C0195059F37040000000000",
          "t1_DDOLDEF": "9F37040000000000000000000000000000000000",
          "thresholdForRandomBiasedSelection": "000000000",
          "targetPercentageForRandomBiasedSelection": "00",
          "maxTargetPercentageForRandomBiasedSelection": "00",
          "mandatoryEmvTags": "5F2A82959A9C9F029F039F109F1A9F269F279F339F349F369F37",
          "approvedFncEmvTags": "9F279F26959B",
          "deniedFncEmvTags": "9F279F2695",
          "tarvexEmvTags": "9F069F129F10",
          "t1_CTLSZEROAM": "1",
          "t1_CTLSMODE": "1",
          "t1_CTLSTRNLIM": "99999999",
          "t1_CTLSFLRLIM": "00000000",
          "t1_CTLSCVMLIM": "00020000",
          "t1_CTLSAPPVER": "0001",
          "t1_CTLSTACDEF": "DC4000A800",
          "t1_CTLSTACDEN": "0010000000",
          "t1_CTLSTACONL": "DC4004F800",
          "t1_CTLSTRMCP": "E068C8",
          "t1_MOBCVM": "0",
          "t1_CTLSADDTC": "6000F0A001",
          "t1_CTLSMBTLIM": "00020000",
          "t1_CTLSISSSCR": "0"
        },
        {
          "t1_AIDLEN": 7,
          "t1_AID": "A0000004941010000000000000000000",
          "t1_APPTYPE": "03",
          "t1_APPVER1": "0001",
          "t1_APPVER2": "0001",
          "t1_APPVER3": "0001",
          "t1_TRMCNTRY": "076",
          "t1_TRNCURR": "986",
          "t1_TRNCRREXP": "2",
          "t1_MERCHID": "000000000000001",
          "t1_MCC": "5999",
          "t1_TRMID": "TVX00001",
          "t1_TRMCAPAB": "E0F0C8",
          "t1_ADDTRMCP": "6000F0A001",
          "t1_TRMTYP": "22",
          "t1_TACDEF": "DC4000A800",
          "t1_TACDEN": "0010000000",
          "t1_TACONL": "DC4004F800",
          "t1_FLRLIMIT": "00000000",
          "t1_TCC": "R",
          "t1_TDOLDEF": "9F02065F2A029A039C0195059F37040000000000",
          "t1_DDOLDEF": "9F37040000000000000000000000000000000000",
          "thresholdForRandomBiasedSelection": "000000000",
          "targetPercentageForRandomBiasedSelection": "00",
          "maxTargetPercentageForRandomBiasedSelection": "00",
          "mandatoryEmvTags": "5F2A82959A9C9F029F039F109F1A9F269F279F339F349F369F37",
          "approvedFncEmvTags": "9F279F26959B",
          "deniedFncEmvTags": "9F279F2695",
          "tarvexEmvTags": "9F069F129F10"
        }
      ],
      "receiptCustomMessages": [
        "VIA DO CLIENTE",
        "OBRIGADO PELA PREFER\u00caNCIA"
      ],
      "currencies": [
        {
          "code": 986,
          "label": "REAL",
          "isDefault": true,
          "symbol": "R$",
          "symbolPosition": "Left",
          "separator": ",",
          "decimalPlaces": 2
        },
        {
          "code": 840,
          "label": "DOLAR",
          "isDefault": false,
          "symbol": "US$",
          "symbolPosition": "Left",
          "separator": ".",
          "decimalPlaces": 2
        }
      ]
    }
  ],
  "qrCodes": [
    {
      "acquirer": "Vevuvozi",
      "label": "PIX",
      "scheme": "Pix",
      "expirationSeconds": 300,
      "checkIntervalSeconds": 3,
      "captureCustomerDocument": false,
      "paymentTypesSchemas": [
        {
          "paymentType": "Pix",
          "installmentType": "None",
          "label": "PIX",
          "minTransactionAmount": 1,
          "maxTransactionAmount": 10000000
        }
      ]
    },
    {
      "acquirer": "Vevuvozi",
      "label": "CARTEIRA DIGITAL",
      "scheme": "Wallet",
      "expirationSeconds": 180,
      "checkIntervalSeconds": 5,
      "paymentTypesSchemas": [
        {
          "paymentType": "Wallet",
          "installmentType": "None",
          "label": "A VISTA"
        },
        {
          "paymentType": "Wallet",
          "installmentType": "Merchant",
          "label": "PARCELADO",
          "minInstallmentNumber": 2,
          "maxInstallmentNumber": 6,
          "minInstallmentAmount": 500
        }
      ]
    },
    {
      "acquirer": "Vevuvozi",
      "label": "PIX COM CPF",
      "scheme": "PixDocument",
      "expirationSeconds": 600,
      "checkIntervalSeconds": 3,
      "captureCustomerDocument": true,
      "paymentTypesSchemas": [
        {
          "paymentType": "Pix",
          "installmentType": "None",
          "label": "PIX"
        }
      ]
    },
    {
      "acquirer": "PicPay",
      "label": "PICPAY",
      "scheme": "PicPay",
      "expirationSeconds": 240,
      "checkIntervalSeconds": 4,
      "paymentTypesSchemas": [
        {
          "paymentType": "Wallet",
          "installmentType": "None",
          "label": "PICPAY A VISTA",
          "maxTransactionAmount": 2000000
        }
      ]
    }
  ],
  "cardEncryptionKey": "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAmhl2ZVkQq/XeXv4fZK4Z\n1jxa1losd+xN3j52VXVT1+8FLEwL11kCdep0+6GwyV5r/v3nTya/SlLqARE7zghw\nt0DguR+xqYVvlx3cT4SRqI/Yc0f5kL6xbwhynRZknmnlZIt3CUfMo+MAfn60pSUD\nk/zweVbXPXDrrWPf4acxHbNVAKviu/K7HmxboT2EcCVrRRqxqkzBq9z+2TBFmM8U\nyZnZsFQscsN3cOShUCURvCD1DaD2ezEC6rgB3lzealzH0Teq7ztWgZ4B21hXImED\neno6Qebj1uBiIVFf+5SAWwy6kK430gGUqGEKKKgtP1cvlFOEMHDV8BaTFWcQXMCu\n+QIDAQAB\n-----END PUBLIC KEY-----\n"
})canned");
}

} // namespace

} // namespace tarvex
