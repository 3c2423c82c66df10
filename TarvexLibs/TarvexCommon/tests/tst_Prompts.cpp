/*
 * Pins the Portuguese texts and input lengths that lookups by enum value return. Each test walks a
 * table of expected rows, converts the UTF-8 literals to QString and compares them with what the
 * enum classes give. The tables also hold values that have no text, for which the lookups must
 * return an empty string. A changed wording, accent or length therefore has to be changed here
 * too.
 */
#include "TarvexCommon/Enums/AutomobileProductCategoryEnum.h"
#include "TarvexCommon/Enums/AutomobileProductEnum.h"
#include "TarvexCommon/Enums/GetClearDataMessageIndex.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarvex;
using G = GetClearDataMessageIndex;

namespace {

// One index with all that the prompt lookups should return for it. The texts are UTF-8 literals,
// turned into QString only when compared.
struct PromptRow
{
    G::CODE index;
    const char *title;
    const char *description;
    // Empty means that no length is set, which differs from 0. Equal limits mean a fixed length,
    // such as 2 and 2 for DDD, and different ones a range, such as 3 to 4 for CVV.
    std::optional<int> minSize;
    std::optional<int> maxSize;
};

// Turns the lookup's quint8 into the int the rows use, so that a failed check prints a number
// rather than a character. An empty size stays empty instead of becoming 0.
std::optional<int> widen(std::optional<quint8> size)
{
    return size ? std::optional<int>(*size) : std::nullopt;
}

} // namespace

TEST(PromptTable, TitlesTextsAndLengths)
{
    // A _RETYPE row repeats the title and lengths of its first entry and differs only in the
    // description.
    const PromptRow rows[] = {
        {G::UNDEFINED, "", "", {}, {}},
        {G::DDD, "DDD", "Digite o DDD", 2, 2},
        {G::DDD_RETYPE, "DDD", "Redigite o DDD", 2, 2},
        {G::PHONE, "TELEFONE", "Digite o telefone", 8, 8},
        {G::PHONE_RETYPE, "TELEFONE", "Redigite o telefone", 8, 8},
        {G::DDD_AND_PHONE, "DDD+TELEFONE", "Digite DDD+telefone", 10, 10},
        {G::DDD_AND_PHONE_RETYPE, "DDD+TELEFONE", "Redigite DDD+telefone", 10, 10},
        {G::CPF, "CPF", "Digite o CPF", 11, 11},
        {G::CPF_RETYPE, "CPF", "Redigite o CPF", 11, 11},
        {G::RG, "RG", "Digite o RG", 9, 9},
        {G::RG_RETYPE, "RG", "Redigite o RG", 9, 9},
        {G::LAST_FOUR_DIGITS, "ÚLTIMOS DÍGITOS", "Digite os 4 últimos dígitos", 4, 4},
        {G::CVV, "CVV", "Digite código de segurança", 3, 4},
        {G::CNPJ, "CNPJ", "Digite o CNPJ", 14, 14},
        {G::CNPJ_RETYPE, "CNPJ", "Redigite o CNPJ", 14, 14},
        {G::MONTH, "MÊS DE EXPIRAÇÃO", "Digite o mês (MM)", 2, 2},
        {G::YEAR, "ANO DE EXPIRAÇÃO", "Digite o ano (AA)", 2, 2},
        {G::CARD_NUMBER, "NÚMERO DO CARTÃO", "Digite número do cartão", 10, 19},
        {G::ABECS_RANGE_END, "", "", {}, {}},
        {G::AUTOMOBILE_LICENSE_PLATE, "", "", {}, {}},
        // A title and text, but no length: the odometer takes any length.
        {G::AUTOMOBILE_ODOMETER, "HODÔMETRO", "Valor do hodômetro/quilometragem", {}, {}},
        {G::AUTOMOBILE_HOURMETER, "HORÍMETRO", "Valor do horímetro", 1, 9},
        {G::AUTOMOBILE_DRIVER_CODE, "", "", {}, {}},
        {G::AUTOMOBILE_PRODUCT_QUANTITY, "", "", {}, {}},
        {G::BOARDING_AMOUNT, "TAXA DE EMBARQUE", "Taxa de embarque", {}, {}},
        {G::ARBITRARY_NUMBER, "", "", {}, {}},
        {G::ARBITRARY_TEXT, "", "", {}, {}},
        {G::CPF_OR_CNPJ, "CPF/CNPJ", "Digite o CPF/CNPJ", 11, 14},
        {G::CLIENT_ID, "INDENTIFIQUE-SE", "ID do cliente", 1, 16},
        {G::DOC_TEF, "ID DA TRANSAÇÃO", "DOC TEF", 1, 9},
        // ABECS indexes the system never asks for.
        {G::CODE(15), "", "", {}, {}},
        {G::CODE(16), "", "", {}, {}},
        {G::CODE(17), "", "", {}, {}},
        {G::CODE(18), "", "", {}, {}},
    };
    for (const PromptRow &row : rows) {
        // The rows share the checks below, so the trace gives the numeric index of the one that
        // failed.
        SCOPED_TRACE(int(row.index));
        // QString compares null and empty as equal, so a lookup may return either for a row with
        // an empty title.
        EXPECT_EQ(G::title(row.index), QString::fromUtf8(row.title));
        EXPECT_EQ(G::description(row.index), QString::fromUtf8(row.description));
        EXPECT_EQ(widen(G::minSize(row.index)), row.minSize);
        EXPECT_EQ(widen(G::maxSize(row.index)), row.maxSize);
        // Of the listed indexes only ARBITRARY_TEXT allows letters; the column is computed here
        // instead of being repeated in each row.
        EXPECT_EQ(G::alphaNumEnabled(row.index), row.index == G::ARBITRARY_TEXT);
    }
}

// The values are plain ints cast to CODE, which lets the tables include numbers beyond the last
// text: product 19 and category 6 must give an empty string, as -1 does.
TEST(FuelProducts, PinpadTexts)
{
    const struct
    {
        int value;
        const char *display;
    } products[] = {
        {-1, ""},
        {0, "GASOLINA COMUM"},
        {1, "ETANOL"},
        {2, "DIESEL"},
        {3, "GASOLINA ADITIVADA"},
        {4, "GASOLINA PREMIUM"},
        {5, "ETANOL ADITIVADO"},
        {6, "DIESEL S50"},
        {7, "DIESEL ADITIVADO"},
        {8, "GNV"},
        {9, "BIODIESEL"},
        {10, "DIESEL S10"},
        {11, "LAVA A JATO"},
        {12, "ADITIVOS E LUBRIFICANTES"},
        {13, "FILTROS"},
        {14, "BORRACHARIA"},
        {15, "MANUTENÇÃO"},
        {16, "ELETRÔNICOS"},
        {17, "ARLA 32"},
        {18, "ESTACIONAMENTO"},
        {19, ""},
        {-2, ""},
    };
    for (const auto &p : products)
        EXPECT_EQ(AutomobileProductEnum::toDisplay(AutomobileProductEnum::CODE(p.value)), QString::fromUtf8(p.display))
            << p.value;

    // Categories are numbered apart from products: 2 is ESTACIONAMENTO here but DIESEL above,
    // where ESTACIONAMENTO is 18.
    const struct
    {
        int value;
        const char *display;
    } categories[] = {
        {-1, ""},
        {0, "ABASTECIMENTO"},
        {1, "OUTROS PRODUTOS"},
        {2, "ESTACIONAMENTO"},
        {3, "TROCA DE ÓLEO"},
        {4, "LAVAGEM"},
        {5, "PEDÁGIO"},
        {6, ""},
    };
    for (const auto &c : categories)
        EXPECT_EQ(AutomobileProductCategoryEnum::toDisplay(AutomobileProductCategoryEnum::CODE(c.value)),
                  QString::fromUtf8(c.display))
            << c.value;
}
