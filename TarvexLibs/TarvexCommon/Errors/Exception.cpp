/*
 * Supplies a PIN-pad text for the system's own error codes. displayMessage() tries the text stored
 * in the object, then a constant table searched by code, then a general message, and fits the
 * result to the screen. Only this rendering is overridden: the base class's operatorMessage() and
 * description() fall back to it, so an error built from a code alone, such as -1983, gives the
 * same fixed text to the screen, the operator and the log.
 */
#include "TarvexCommon/Errors/Exception.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"

#include <algorithm>
#include <iterator>

namespace tarvex {

namespace {

// Unlike a PIN-pad result, a code has a single wording here, with no separate operator version.
struct FixedText
{
    int code;
    const char *text;
};

// Laid out for the 2 x 16 screen: the first 16 characters are the first line, and every
// space counts.
constexpr FixedText fixedTexts[] = {
    {-2003, "TERMINAL DESATIVADO"},
    {-2001, "ERRO INESPERADO"},
    {-1999, "ERRO DE CONEXÃO  COM O PINPAD"},
    {-1998, "ERRO DE CONEXÃO  DO BLUETOOTH"},
    {-1997, "PERDA DE CONEXÃO  COM O PINPAD"},
    {-1996, "    FALHA AO    CARREGAR TABELAS"},
    {-1995, " FALTANDO TOKEN  DO COMERCIANTE"},
    {-1994, "  UM PAGAMENTO   ESTÁ OCORRENDO"},
    {-1993, " TOKEN INVÁLIDO  DO COMERCIANTE"},
    {-1992, " RESPOSTA FALHA    DO PINPAD"},
    {-1991, "ATIVAÇÃO FALHOU"},
    {-1990, "VERSÃO DO PINPAD NÃO SUPORTADA"},
    {-1989, " FALHA NA CARGA    DE TABELAS"},
    {-1988, " CHAVE FALTANDO  TROCAR PINPAD"},
    {-1987, " TRANSAÇÃO NÃO    ENCONTRADA"},
    {-1986, "CARTÃO DIFERENTE  DO ESPERADO"},
    {-1985, "    OPERAÇÃO        ABORTADA"},
    {-1984, "  ERRO DE REDE    NA REQUISIÇÃO"},
    {-1983, "  ERRO DE REDE   TEMPO ESGOTADO"},
    {-1982, " CARTÃO DE CHIP  NÃO PERMITIDO"},
    {-1981, "   CONTACLESS     NÃO PERMITIDO"},
    {-1980, " TIPO PAGAMENTO  NÃO PERMITIDO"},
    {-1979, "   MODO TARJA     NÃO PERMITIDO"},
    {-1978, "NÚMERO DO CARTÃO    INVÁLIDO"},
    {-1977, "CARTÃO DE TARJA  NÃO PERMITIDO"},
    {-1976, "PARCELAMENTO NÃO  ESPECIFICADO"},
    {-1975, "PARCELAMENTO COM JUROS INVÁLIDO"},
    {-1974, "  PARCELAMENTO    NÃO PERMITIDO"},
    {-1973, " Nº DE PARCELAS   MUITO GRANDE"},
    {-1972, " Nº DE PARCELAS  MUITO PEQUENO"},
    {-1971, "VALOR DA PARCELA  MUITO GRANDE"},
    {-1970, "VALOR DA PARCELA MUITO PEQUENO"},
    {-1969, "    FALHA DE       COMUNICAÇÃO"},
    {-1968, "  OPERAÇÃO NÃO     PERMITIDA"},
    {-1967, "ÚLTIMOS DÍGITOS  NÃO CONFEREM"},
    {-1966, " TIPO INVALIDO   PARA O CARTÃO"},
    {-1965, "     CARTÃO       NÃO SUPORTADO"},
    {-1964, " CARTÃO DE CHIP  INSIRA O CARTÃO"},
    {-1963, "TRANSAÇÃO NEGADA LIGUE EMISSOR"},
    {-1962, "TRANSAÇÃO NEGADA LIGUE EMISSOR"},
    {-1961, "NÚMERO DO CARTÃO    INVÁLIDO"},
    {-1960, "   MOEDA NÃO      RECONHECIDA"},
    {-1959, "ERRO DE CONEXÃO   COM SERVIDOR"},
    {-1958, " OUTRA OPERAÇÃO    OCORRENDO"},
    {-1957, "    FALHA NA       COMUNICAÇÃO"},
    {-1956, "CARTÃO DIGITADO  NÃO PERMITIDO"},
    {-1955, "   ADQUIRENTE    NÃO ENCONTRADA"},
    {-1954, "TRANSAÇÃO NEGADA    USE CHIP"},
    {-1953, "    FALHA DE       COMUNICAÇÃO"},
    {-1952, "   CARTÃO NÃO      SUPORTADO"},
    {-1951, " VALOR INVÁLIDO"},
    {-1950, "  TRANSAÇÃO JÁ     CANCELADA"},
    {-1949, "  TRANSAÇÃO JÁ     CONFIRMADA"},
    {-1948, " FALHA AO OBTER  PERSONALIZAÇÃO"},
    {-1947, "  TIPO DE PAG.    NÃO SUPORTADO"},
    {-1946, "VALOR ACIMA DO   PRÉ AUTORIZADO"},
    {-1945, "   CARTÃO COM      PROBLEMAS"},
    {-1944, " CHAVE FALTANDO  TROCAR PINPAD"},
    {-1943, " DATA DO CARTAO     EXPIRADA"},
    {-1941, "TRANSAÇÃO NÃO CONFIRMADA"},
    {-1940, " TOKEN DO PARCEIRO  INVÁLIDO"},
    {-1939, "TRANSAÇÃO NÃO AUTORIZADA"},
    {-1000, "NÃO INICIALIZADO"},
};

// Gives a null QString for a code without a row, such as -2000 or -1942, and leaves the
// replacement to displayMessage(). The search does not rely on the order of the rows.
QString fixedDisplayText(int code)
{
    const auto it = std::find_if(std::begin(fixedTexts), std::end(fixedTexts),
                                 [code](const FixedText &entry) { return entry.code == code; });
    return it == std::end(fixedTexts) ? QString() : QString::fromUtf8(it->text);
}

} // namespace

// CODE has no enumerators but a fixed int type, so a number cast to it is kept unchanged, with or
// without a row.
Exception::Exception(CODE code) : BaseMessage(code) {}

// Texts may be left empty: description falls back to the operator text, that to the display text,
// and that to the table.
Exception::Exception(CODE code, const QString &descriptionText, const QString &displayText,
                     const QString &operatorText)
    : BaseMessage(code, descriptionText, displayText, operatorText)
{
}

QString Exception::displayMessage() const
{
    // A text that is empty after fitting counts as not given, so it cannot leave the screen blank.
    const QString given = StringUtils::fitPinpadDisplay(displayText);
    if (!given.isEmpty())
        return given;
    QString text = fixedDisplayText(code);
    // The general code -2000 gets its text here.
    if (text.isEmpty())
        text = QStringLiteral("ERRO INESPERADO");
    // Table texts take the same fitting as a given text. TERMINAL DESATIVADO, for one, has 19
    // characters and is longer than a single line of 16.
    return StringUtils::fitPinpadDisplay(text);
}

} // namespace tarvex
