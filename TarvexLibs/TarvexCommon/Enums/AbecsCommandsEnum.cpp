/*
 * Turns the three-letter mnemonic at the start of a PIN-pad message into a command value. One
 * hash, shared by the whole process, maps mnemonics to values. It is a local static of its
 * accessor function, and a reference at file level calls that function at load so that the hash
 * exists before lookups start. A message whose first three characters are not a key comes out as
 * UNDEFINED.
 */
#include "TarvexCommon/Enums/AbecsCommandsEnum.h"

#include <QHash>

namespace tarvex {

namespace {

// Classic and TLV forms of a command share one value. Built during the library's static
// initialisation and only read afterwards, so any thread may look it up.
const QHash<QString, AbecsCommandsEnum::CODE> &mnemonics()
{
    // Keys are upper case and three characters long because the lookup cuts the message to three
    // characters and compares them exactly; a longer key could never match. The mapping can't be
    // reversed: CLO and CLX both give CLOSE, so a value doesn't tell which form was sent.
    static const QHash<QString, AbecsCommandsEnum::CODE> table{
        {QStringLiteral("OPN"), AbecsCommandsEnum::OPEN},
        {QStringLiteral("CLO"), AbecsCommandsEnum::CLOSE},
        {QStringLiteral("CLX"), AbecsCommandsEnum::CLOSE},
        {QStringLiteral("DSP"), AbecsCommandsEnum::DISPLAY},
        {QStringLiteral("GIN"), AbecsCommandsEnum::GET_TERMINAL_INFO},
        {QStringLiteral("GIX"), AbecsCommandsEnum::GET_TERMINAL_INFO},
        {QStringLiteral("GCR"), AbecsCommandsEnum::GET_CARD},
        {QStringLiteral("GCX"), AbecsCommandsEnum::GET_CARD},
        {QStringLiteral("GTK"), AbecsCommandsEnum::GET_TRACKS},
        {QStringLiteral("GPN"), AbecsCommandsEnum::GET_PIN},
        {QStringLiteral("CKE"), AbecsCommandsEnum::CHECK_EVENT},
        {QStringLiteral("GOC"), AbecsCommandsEnum::GO_ON_CHIP},
        {QStringLiteral("GOX"), AbecsCommandsEnum::GO_ON_CHIP},
        {QStringLiteral("FNC"), AbecsCommandsEnum::FINISH_CHIP},
        {QStringLiteral("FCX"), AbecsCommandsEnum::FINISH_CHIP},
        {QStringLiteral("MNU"), AbecsCommandsEnum::GET_MENU_SELECTION},
        {QStringLiteral("GCD"), AbecsCommandsEnum::GET_CLEAR_DATA},
        {QStringLiteral("ENB"), AbecsCommandsEnum::ENCRYPT_BUFFER},
        {QStringLiteral("EBX"), AbecsCommandsEnum::ENCRYPT_BUFFER},
        {QStringLiteral("GED"), AbecsCommandsEnum::GET_EMV_DATA},
        {QStringLiteral("CNG"), AbecsCommandsEnum::CHANGE_EMV_PARAMETER},
        {QStringLiteral("RMC"), AbecsCommandsEnum::REMOVE_CARD},
        {QStringLiteral("TLI"), AbecsCommandsEnum::TABLE_LOAD_INIT},
        {QStringLiteral("TLR"), AbecsCommandsEnum::TABLE_LOAD_RECORD},
        {QStringLiteral("TLE"), AbecsCommandsEnum::TABLE_LOAD_END},
        {QStringLiteral("GTS"), AbecsCommandsEnum::GET_TABLE_VERSION},
        {QStringLiteral("NTM"), AbecsCommandsEnum::NOTIFICATION},
        {QStringLiteral("GDU"), AbecsCommandsEnum::GET_DUKPT},
        {QStringLiteral("GEN"), AbecsCommandsEnum::GENERIC},
    };
    return table;
}

// Fill the table before any thread can race for it.
[[maybe_unused]] const auto &builtAtLoad = mnemonics();

} // namespace

AbecsCommandsEnum::CODE AbecsCommandsEnum::fromString(const QString &message)
{
    // Cutting to three characters drops whatever follows the mnemonic, so "GCX0123" is looked up
    // as "GCX" and gives GET_CARD. A shorter text is taken whole, matches no key and gives
    // UNDEFINED.
    return mnemonics().value(message.left(3), UNDEFINED);
}

} // namespace tarvex
