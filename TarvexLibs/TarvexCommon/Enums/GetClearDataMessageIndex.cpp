/*
 * Supplies the default title, text and input lengths of the prompts answered on the PIN pad. The
 * data sit in one constant table, which the accessors for those four fields search by prompt
 * index. A prompt without a row gives an empty result. An empty length can also come from a row
 * that sets none, so callers can't take it as proof that the prompt is unknown.
 */
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"

namespace tarvex {

namespace {

struct Prompt
{
    GetClearDataMessageIndex::CODE index;
    // Both texts are UTF-8 and must be decoded with fromUtf8, since they contain accented letters.
    // Plain pointers let the table be constexpr.
    const char *title;
    const char *description;
    std::optional<quint8> minSize;
    std::optional<quint8> maxSize; // empty: the same as minSize
};

using G = GetClearDataMessageIndex;

// Prompts without data here (licence plate, driver code, product quantity, arbitrary number
// and text) are always asked with a title, text and lengths given by the caller.
constexpr Prompt prompts[] = {
    {G::DDD, "DDD", "Digite o DDD", 2, {}},
    {G::DDD_RETYPE, "DDD", "Redigite o DDD", 2, {}},
    {G::PHONE, "TELEFONE", "Digite o telefone", 8, {}},
    {G::PHONE_RETYPE, "TELEFONE", "Redigite o telefone", 8, {}},
    {G::DDD_AND_PHONE, "DDD+TELEFONE", "Digite DDD+telefone", 10, {}},
    {G::DDD_AND_PHONE_RETYPE, "DDD+TELEFONE", "Redigite DDD+telefone", 10, {}},
    {G::CPF, "CPF", "Digite o CPF", 11, {}},
    {G::CPF_RETYPE, "CPF", "Redigite o CPF", 11, {}},
    {G::RG, "RG", "Digite o RG", 9, {}},
    {G::RG_RETYPE, "RG", "Redigite o RG", 9, {}},
    {G::LAST_FOUR_DIGITS, "ÚLTIMOS DÍGITOS", "Digite os 4 últimos dígitos", 4, {}},
    {G::CVV, "CVV", "Digite código de segurança", 3, 4},
    {G::CNPJ, "CNPJ", "Digite o CNPJ", 14, {}},
    {G::CNPJ_RETYPE, "CNPJ", "Redigite o CNPJ", 14, {}},
    {G::MONTH, "MÊS DE EXPIRAÇÃO", "Digite o mês (MM)", 2, {}},
    {G::YEAR, "ANO DE EXPIRAÇÃO", "Digite o ano (AA)", 2, {}},
    {G::CARD_NUMBER, "NÚMERO DO CARTÃO", "Digite número do cartão", 10, 19},
    {G::AUTOMOBILE_ODOMETER, "HODÔMETRO", "Valor do hodômetro/quilometragem", {}, {}},
    {G::AUTOMOBILE_HOURMETER, "HORÍMETRO", "Valor do horímetro", 1, 9},
    {G::BOARDING_AMOUNT, "TAXA DE EMBARQUE", "Taxa de embarque", {}, {}},
    {G::CPF_OR_CNPJ, "CPF/CNPJ", "Digite o CPF/CNPJ", 11, 14},
    {G::CLIENT_ID, "INDENTIFIQUE-SE", "ID do cliente", 1, 16},
    {G::DOC_TEF, "ID DA TRANSAÇÃO", "DOC TEF", 1, 9},
};

// The first match wins, so a second row for the same index would never be found. The pointer
// refers to the static table and stays valid; null means there is no row.
const Prompt *find(GetClearDataMessageIndex::CODE index)
{
    for (const Prompt &p : prompts) {
        if (p.index == index)
            return &p;
    }
    return nullptr;
}

} // namespace

std::optional<quint8> GetClearDataMessageIndex::minSize(CODE index)
{
    const Prompt *p = find(index);
    return p ? p->minSize : std::nullopt;
}

std::optional<quint8> GetClearDataMessageIndex::maxSize(CODE index)
{
    const Prompt *p = find(index);
    if (!p)
        return std::nullopt;
    // CPF sets only a minimum of 11, so its maximum is 11 too; CVV sets both and gives 3 and 4.
    // The odometer sets neither, so its maximum stays empty.
    return p->maxSize ? p->maxSize : p->minSize;
}

QString GetClearDataMessageIndex::title(CODE index)
{
    const Prompt *p = find(index);
    return p ? QString::fromUtf8(p->title) : QString();
}

QString GetClearDataMessageIndex::description(CODE index)
{
    const Prompt *p = find(index);
    return p ? QString::fromUtf8(p->description) : QString();
}

bool GetClearDataMessageIndex::alphaNumEnabled(CODE index)
{
    // The table plays no part here: ARBITRARY_TEXT has no row in it, yet it is the one prompt that
    // gives true.
    return index == ARBITRARY_TEXT;
}

} // namespace tarvex
