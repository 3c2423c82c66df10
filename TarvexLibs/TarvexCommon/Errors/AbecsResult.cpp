/*
 * Turns PIN-pad status codes into readable texts. A constructor sets the code, given directly or
 * parsed from a status field, and no text is looked up until a message is asked for.
 * displayMessage() and operatorMessage() then search one constant table by the current code, so a
 * code assigned later changes the texts too. The base class's description() and what() reach the
 * long text through operatorMessage() unless a description text is set.
 */
#include "TarvexCommon/Errors/AbecsResult.h"

#include "TarvexCommon/Controller/Common/StringUtils.h"

#include <algorithm>
#include <iterator>

namespace tarvex {

namespace {

// Both texts are string literals with static storage, so a pointer to a row or to its texts stays
// valid for the whole run.
struct ResultTexts
{
    // Kept as int, like the code in BaseMessage, which can carry numbers that have no CODE name.
    int code;
    const char *shortText; // for the PIN pad; the ones in capitals are laid out for 2 x 16
    const char *longText;  // for the operator
};

// Rows are found by code and not by position, so gaps such as 16 to 18 need no filler. The padding
// counts characters, not bytes: for 13, four spaces, the eight letters of OPERAÇÃO and four more
// spaces fill the first 16 columns, and the other four spaces indent CANCELADA on the second line.
// displayMessage() returns these texts unfitted, so a change in spacing reaches the caller as it
// is.
constexpr ResultTexts resultTexts[] = {
    {-1, "ERRO DESCONHECIDO", "ERRO DESCONHECIDO"},
    {0, "Comando executado com sucesso.", "Comando executado com sucesso."},
    {3, "Erro na Comunicação Segura", "Tentativa de uso de Comunicação Segura quando esta não foi estabelecida."},
    {4, "Pressionada tecla #1", "Pressionada tecla de função #1."},
    {5, "Pressionada tecla #2", "Pressionada tecla de função #2."},
    {6, "Pressionada tecla #3", "Pressionada tecla de função #3."},
    {7, "Pressionada tecla #4", "Pressionada tecla de função #4."},
    {8, "Pressionada tecla limpar", "Pressionada tecla de limpar (backspace)."},
    {9, "Erro: decodificação dos dados", "Erro na decodificação dos dados recebidos via Comunicação Segura."},
    {10, "Operações necessárias antes",
     "Chamada inválida à função (operações prévias são necessárias) ou comando desconhecido (em caso de resposta "
     "\u201CERR\u201D)."},
    {11, "Parâmetro inválido", "Um parâmetro inválido foi passado à função."},
    {12, "Esgotado o tempo máximo", "Esgotado o tempo máximo estipulado para a operação."},
    {13, "    OPERAÇÃO        CANCELADA", "Operação cancelada pelo portador do cartão."},
    {14, "Pinpad já aberto", "Pinpad já aberto"},
    {15, "Pinpad não foi aberto", "Pinpad não foi aberto (comando \u201COPN\u201D não foi chamado previamente)."},
    {19, "Falta parâmetro mandatório", "Um parâmetro mandatório não foi enviado pelo SPE."},
    {20, "Versão das Tabelas diferente", "Versão das Tabelas EMV difere da esperada."},
    {21, "Erro ao tentar gravar tabelas", "Erro ao tentar gravar tabelas(falta de espaço, por exemplo)."},
    {40, "Erro interno do pinpad",
     "Erro interno do pinpad (situação inesperada que não possui correspondência com os outros códigos de erro aqui "
     "descritos)."},
    {41, "  ERRO AO LER   CARTÃO MAGNÉTICO", "Erro de leitura do cartão magnético."},
    {42, "MK / DUKPT não existe", "MK / DUKPT referenciado não está presente no pinpad."},
    {43, "Cartão removido", "Não há ICC presente no acoplador ou CTLS detectado na antena."},
    {44, "Erro ao capturar PIN",
     "Pinpad não pode processar a captura de PIN temporariamente devido a questões de segurança (como quando é "
     "atingido o limite de capturas dentro de um intervalo de tempo)."},
    {45, "Resposta excede tamanho máximo", "Montagem dos dados de resposta supera o tamanho máximo permitido."},
    {51, "SAM ausente ou com erro", "SAM ausente, \"mudo\", ou com erro de comunicação."},
    {60, " CHIP AUSENTE   OU NÃO RESPONDE", "ICC ausente ou não responde (\"mudo\")."},
    {61, "ERRO NA LEITURA     DO CHIP", "Erro de comunicação entre o pinpad e o ICC ou CTLS."},
    {67, "     CARTÃO        INVALIDADO   ", "Cartão foi invalidado."},
    {68, "ERRO NA LEITURA    DO CARTÃO",
     "ICC com problemas. Esse status é válido para muitas ocorrências no processamento onde o ICC não se comporta "
     "conforme o esperado e a transação deve ser finalizada."},
    {69, "ERRO NA LEITURA    DO CARTÃO",
     "O ICC comporta - se corretamente, porém possui dados inválidos ou inconsistentes."},
    {70, " MODO INVÁLIDO     USE TARJA", "ICC EMV sem nenhuma aplicação disponível para as condições pedidas."},
    {71, "   CARTÃO NÃO        ACEITO", "A aplicação selecionada no ICC EMV não pode ser utilizada nesta situação."},
    {76, "ERRO NA LEITURA    DO CARTÃO",
     "Erro de alto nível no ICC EMV que é passível de \u201Cfallback\u201D para tarja magnética."},
    {79, "     CARTÃO         BLOQUEADO   ", "Cartão bloqueado"},
    {80, "   MAIS DE UM        CARTAO", "Mais de um CTLS foi apresentado ao leitor simultaneamente."},
    {81, "ERRO NA LEITURA    DO CARTÃO", "Erro de comunicação entre o terminal (antena) e o CTLS."},
    {82, "     CARTÃO        INVALIDADO   ", "Cartão contactless foi invalidado."},
    {83, "TRANSAÇÃO NEGADA    USE CHIP",
     "CTLS com problemas. Esse status é válido para muitas ocorrências no processamento onde o CTLS não se comporta "
     "conforme o esperado e a transação deve ser finalizada."},
    {84, " MODO INVÁLIDO     USE CHIP", "CTLS sem nenhuma aplicação disponível para as condições pedidas."},
    {85, "   CARTÃO NÃO        ACEITO", "A aplicação selecionada no CTLS não pode ser utilizada nesta situação."},
    {86, "SIGA INSTRUÇÕES   NO TELEFONE",
     "Portador deve efetuar operação no seu dispositivo (telefone celular, por exemplo) para depois reapresentá-lo "
     "ao terminal."},
    {87, "TRANSAÇÃO NEGADA    USE CHIP", "Processamento de CTLS resultou em mudança de interface"},
    {100, "Multimídia inexistente.", "Arquivo multimídia inexistente."},
    {101, "Erro no arquivo multimídia.", "Erro no formato do arquivo multimídia."},
    {102, "Erro na carga multimídia.", "Erro na carga do arquivo multimídia."},
    {1001, "  OPERAÇÃO NÃO     SUPORTADA", "O dispositivo não suporta uma operação necessária."},
};

// Used for a code without a row, such as 16. The code -1 has a row of its own and so a different
// text.
const char *const invalidCodeText = "Erro inválido.";

// Linear search for the first row with this code; the result is null when there is none, so
// callers must test it before reading a text.
const ResultTexts *find(int code)
{
    const auto it = std::find_if(std::begin(resultTexts), std::end(resultTexts),
                                 [code](const ResultTexts &entry) { return entry.code == code; });
    // For an array the iterator is a plain pointer and can be returned directly, but std::end
    // points past the last row and must become null.
    return it == std::end(resultTexts) ? nullptr : it;
}

// "013" gives 13 and "000" gives 0, while an empty text or "0A3" gives UNKNOWN.
int codeFromStatus(const QString &status)
{
    bool ok = false;
    // Base 10 is explicit because the leading zeros are padding: automatic base detection would
    // take "013" as octal, 11. On failure toInt() returns 0, which is also ST_OK, so the flag has
    // to decide and not the number.
    const int value = status.toInt(&ok, 10);
    return ok ? value : AbecsResult::UNKNOWN;
}

} // namespace

// The three stored texts stay empty, so the messages come from the table.
AbecsResult::AbecsResult(CODE code) : BaseMessage(code) {}

AbecsResult::AbecsResult(const QString &status) : BaseMessage(codeFromStatus(status)) {}

QString AbecsResult::displayMessage() const
{
    // Emptiness is tested after fitting, so a stored text of which nothing remains also falls
    // through to the table.
    const QString given = StringUtils::fitPinpadDisplay(displayText);
    if (!given.isEmpty())
        return given;
    // The code may have been assigned from another kind of error: after taking over an Exception
    // with -1983 and no display text, no row matches and the invalid-code text is returned.
    const ResultTexts *texts = find(code);
    return QString::fromUtf8(texts ? texts->shortText : invalidCodeText);
}

QString AbecsResult::operatorMessage() const
{
    const ResultTexts *texts = find(code);
    // The literals hold accented letters of more than one byte, so they are decoded as UTF-8.
    return QString::fromUtf8(texts ? texts->longText : invalidCodeText);
}

} // namespace tarvex
