/*
 * Checks which text an error shows, and in what order it falls back when one is not set. Exception
 * and AbecsResult are both caught as BaseMessage; they carry a code and optional description,
 * display and operator texts, and each looks its code up in its own table. For Exception, the
 * description falls back to the operator text, then to the display text, then to the table.
 * AbecsResult instead takes its operator text from the table regardless of what was set. The two
 * tables below hold the expected texts, and later tests cover copying, what(), status parsing and
 * debug output.
 */
#include "TarvexCommon/Controller/Common/StringUtils.h"
#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"

#include "TestSupport/QtPrinters.h"

#include <QDebug>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace tarvex;

namespace {

// Expected text of one Exception code, as written before it is fitted to the PIN-pad screen.
struct FixedText
{
    int code;
    const char *text;
    // Length as a QString, not in UTF-8 bytes: "NÃO INICIALIZADO" counts 16 although its Ã takes
    // two bytes.
    int characters;
};

// Every fixed PIN-pad text with its character count, so a slip in a space or an accent shows.
const FixedText exceptionTexts[] = {
    {-2003, "TERMINAL DESATIVADO", 19},
    {-2001, "ERRO INESPERADO", 15},
    {-1999, "ERRO DE CONEXÃO  COM O PINPAD", 29},
    {-1998, "ERRO DE CONEXÃO  DO BLUETOOTH", 29},
    {-1997, "PERDA DE CONEXÃO  COM O PINPAD", 30},
    {-1996, "    FALHA AO    CARREGAR TABELAS", 32},
    {-1995, " FALTANDO TOKEN  DO COMERCIANTE", 31},
    {-1994, "  UM PAGAMENTO   ESTÁ OCORRENDO", 31},
    {-1993, " TOKEN INVÁLIDO  DO COMERCIANTE", 31},
    {-1992, " RESPOSTA FALHA    DO PINPAD", 28},
    {-1991, "ATIVAÇÃO FALHOU", 15},
    {-1990, "VERSÃO DO PINPAD NÃO SUPORTADA", 30},
    {-1989, " FALHA NA CARGA    DE TABELAS", 29},
    {-1988, " CHAVE FALTANDO  TROCAR PINPAD", 30},
    {-1987, " TRANSAÇÃO NÃO    ENCONTRADA", 28},
    {-1986, "CARTÃO DIFERENTE  DO ESPERADO", 29},
    {-1985, "    OPERAÇÃO        ABORTADA", 28},
    {-1984, "  ERRO DE REDE    NA REQUISIÇÃO", 31},
    {-1983, "  ERRO DE REDE   TEMPO ESGOTADO", 31},
    {-1982, " CARTÃO DE CHIP  NÃO PERMITIDO", 30},
    {-1981, "   CONTACLESS     NÃO PERMITIDO", 31},
    {-1980, " TIPO PAGAMENTO  NÃO PERMITIDO", 30},
    {-1979, "   MODO TARJA     NÃO PERMITIDO", 31},
    {-1978, "NÚMERO DO CARTÃO    INVÁLIDO", 28},
    {-1977, "CARTÃO DE TARJA  NÃO PERMITIDO", 30},
    {-1976, "PARCELAMENTO NÃO  ESPECIFICADO", 30},
    {-1975, "PARCELAMENTO COM JUROS INVÁLIDO", 31},
    {-1974, "  PARCELAMENTO    NÃO PERMITIDO", 31},
    {-1973, " Nº DE PARCELAS   MUITO GRANDE", 30},
    {-1972, " Nº DE PARCELAS  MUITO PEQUENO", 30},
    {-1971, "VALOR DA PARCELA  MUITO GRANDE", 30},
    {-1970, "VALOR DA PARCELA MUITO PEQUENO", 30},
    {-1969, "    FALHA DE       COMUNICAÇÃO", 30},
    {-1968, "  OPERAÇÃO NÃO     PERMITIDA", 28},
    {-1967, "ÚLTIMOS DÍGITOS  NÃO CONFEREM", 29},
    {-1966, " TIPO INVALIDO   PARA O CARTÃO", 30},
    {-1965, "     CARTÃO       NÃO SUPORTADO", 31},
    {-1964, " CARTÃO DE CHIP  INSIRA O CARTÃO", 32},
    {-1963, "TRANSAÇÃO NEGADA LIGUE EMISSOR", 30},
    {-1962, "TRANSAÇÃO NEGADA LIGUE EMISSOR", 30},
    {-1961, "NÚMERO DO CARTÃO    INVÁLIDO", 28},
    {-1960, "   MOEDA NÃO      RECONHECIDA", 29},
    {-1959, "ERRO DE CONEXÃO   COM SERVIDOR", 30},
    {-1958, " OUTRA OPERAÇÃO    OCORRENDO", 28},
    {-1957, "    FALHA NA       COMUNICAÇÃO", 30},
    {-1956, "CARTÃO DIGITADO  NÃO PERMITIDO", 30},
    {-1955, "   ADQUIRENTE    NÃO ENCONTRADA", 31},
    {-1954, "TRANSAÇÃO NEGADA    USE CHIP", 28},
    {-1953, "    FALHA DE       COMUNICAÇÃO", 30},
    {-1952, "   CARTÃO NÃO      SUPORTADO", 28},
    {-1951, " VALOR INVÁLIDO", 15},
    {-1950, "  TRANSAÇÃO JÁ     CANCELADA", 28},
    {-1949, "  TRANSAÇÃO JÁ     CONFIRMADA", 29},
    {-1948, " FALHA AO OBTER  PERSONALIZAÇÃO", 31},
    {-1947, "  TIPO DE PAG.    NÃO SUPORTADO", 31},
    {-1946, "VALOR ACIMA DO   PRÉ AUTORIZADO", 31},
    {-1945, "   CARTÃO COM      PROBLEMAS", 28},
    {-1944, " CHAVE FALTANDO  TROCAR PINPAD", 30},
    {-1943, " DATA DO CARTAO     EXPIRADA", 28},
    {-1941, "TRANSAÇÃO NÃO CONFIRMADA", 24},
    {-1940, " TOKEN DO PARCEIRO  INVÁLIDO", 28},
    {-1939, "TRANSAÇÃO NÃO AUTORIZADA", 24},
    {-1000, "NÃO INICIALIZADO", 16},
};

// Expected pair of texts for one ABECS result: the short one for the PIN-pad and the long one for
// the operator.
struct AbecsTexts
{
    int code;
    const char *shortText;
    // Length of the short text as a QString, including leading and trailing blanks.
    int characters;
    const char *longText;
};

// Blanks in the short texts are part of the expected result, even trailing ones as in code 67,
// because they are compared unfitted. Different codes may share a short text, as 68, 69, 76 and 81
// do; the long text then tells them apart.
const AbecsTexts abecsTexts[] = {
    {-1, "ERRO DESCONHECIDO", 17, "ERRO DESCONHECIDO"},
    {0, "Comando executado com sucesso.", 30, "Comando executado com sucesso."},
    {3, "Erro na Comunicação Segura", 26, "Tentativa de uso de Comunicação Segura quando esta não foi estabelecida."},
    {4, "Pressionada tecla #1", 20, "Pressionada tecla de função #1."},
    {5, "Pressionada tecla #2", 20, "Pressionada tecla de função #2."},
    {6, "Pressionada tecla #3", 20, "Pressionada tecla de função #3."},
    {7, "Pressionada tecla #4", 20, "Pressionada tecla de função #4."},
    {8, "Pressionada tecla limpar", 24, "Pressionada tecla de limpar (backspace)."},
    {9, "Erro: decodificação dos dados", 29, "Erro na decodificação dos dados recebidos via Comunicação Segura."},
    {10, "Operações necessárias antes", 27,
     "Chamada inválida à função (operações prévias são necessárias) ou comando desconhecido (em caso de resposta “ERR”)."},
    {11, "Parâmetro inválido", 18, "Um parâmetro inválido foi passado à função."},
    {12, "Esgotado o tempo máximo", 23, "Esgotado o tempo máximo estipulado para a operação."},
    {13, "    OPERAÇÃO        CANCELADA", 29, "Operação cancelada pelo portador do cartão."},
    {14, "Pinpad já aberto", 16, "Pinpad já aberto"},
    {15, "Pinpad não foi aberto", 21, "Pinpad não foi aberto (comando “OPN” não foi chamado previamente)."},
    {19, "Falta parâmetro mandatório", 26, "Um parâmetro mandatório não foi enviado pelo SPE."},
    {20, "Versão das Tabelas diferente", 28, "Versão das Tabelas EMV difere da esperada."},
    {21, "Erro ao tentar gravar tabelas", 29, "Erro ao tentar gravar tabelas(falta de espaço, por exemplo)."},
    {40, "Erro interno do pinpad", 22,
     "Erro interno do pinpad (situação inesperada que não possui correspondência com os outros códigos de erro aqui descritos)."},
    {41, "  ERRO AO LER   CARTÃO MAGNÉTICO", 32, "Erro de leitura do cartão magnético."},
    {42, "MK / DUKPT não existe", 21, "MK / DUKPT referenciado não está presente no pinpad."},
    {43, "Cartão removido", 15, "Não há ICC presente no acoplador ou CTLS detectado na antena."},
    {44, "Erro ao capturar PIN", 20,
     "Pinpad não pode processar a captura de PIN temporariamente devido a questões de segurança (como quando é atingido o limite de capturas dentro de um intervalo de tempo)."},
    {45, "Resposta excede tamanho máximo", 30, "Montagem dos dados de resposta supera o tamanho máximo permitido."},
    {51, "SAM ausente ou com erro", 23, "SAM ausente, \"mudo\", ou com erro de comunicação."},
    {60, " CHIP AUSENTE   OU NÃO RESPONDE", 31, "ICC ausente ou não responde (\"mudo\")."},
    {61, "ERRO NA LEITURA     DO CHIP", 27, "Erro de comunicação entre o pinpad e o ICC ou CTLS."},
    {67, "     CARTÃO        INVALIDADO   ", 32, "Cartão foi invalidado."},
    {68, "ERRO NA LEITURA    DO CARTÃO", 28,
     "ICC com problemas. Esse status é válido para muitas ocorrências no processamento onde o ICC não se comporta conforme o esperado e a transação deve ser finalizada."},
    {69, "ERRO NA LEITURA    DO CARTÃO", 28, "O ICC comporta - se corretamente, porém possui dados inválidos ou inconsistentes."},
    {70, " MODO INVÁLIDO     USE TARJA", 28, "ICC EMV sem nenhuma aplicação disponível para as condições pedidas."},
    {71, "   CARTÃO NÃO        ACEITO", 27, "A aplicação selecionada no ICC EMV não pode ser utilizada nesta situação."},
    {76, "ERRO NA LEITURA    DO CARTÃO", 28, "Erro de alto nível no ICC EMV que é passível de “fallback” para tarja magnética."},
    {79, "     CARTÃO         BLOQUEADO   ", 32, "Cartão bloqueado"},
    {80, "   MAIS DE UM        CARTAO", 27, "Mais de um CTLS foi apresentado ao leitor simultaneamente."},
    {81, "ERRO NA LEITURA    DO CARTÃO", 28, "Erro de comunicação entre o terminal (antena) e o CTLS."},
    {82, "     CARTÃO        INVALIDADO   ", 32, "Cartão contactless foi invalidado."},
    {83, "TRANSAÇÃO NEGADA    USE CHIP", 28,
     "CTLS com problemas. Esse status é válido para muitas ocorrências no processamento onde o CTLS não se comporta conforme o esperado e a transação deve ser finalizada."},
    {84, " MODO INVÁLIDO     USE CHIP", 27, "CTLS sem nenhuma aplicação disponível para as condições pedidas."},
    {85, "   CARTÃO NÃO        ACEITO", 27, "A aplicação selecionada no CTLS não pode ser utilizada nesta situação."},
    {86, "SIGA INSTRUÇÕES   NO TELEFONE", 29,
     "Portador deve efetuar operação no seu dispositivo (telefone celular, por exemplo) para depois reapresentá-lo ao terminal."},
    {87, "TRANSAÇÃO NEGADA    USE CHIP", 28, "Processamento de CTLS resultou em mudança de interface"},
    {100, "Multimídia inexistente.", 23, "Arquivo multimídia inexistente."},
    {101, "Erro no arquivo multimídia.", 27, "Erro no formato do arquivo multimídia."},
    {102, "Erro na carga multimídia.", 25, "Erro na carga do arquivo multimídia."},
    {1001, "  OPERAÇÃO NÃO     SUPORTADA", 28, "O dispositivo não suporta uma operação necessária."},
};

// Uses the same fitting function as the code under test. Comparisons built on it therefore prove
// which text was picked, not how it is laid out; the layout is held by the tests that spell out
// the screen literally.
QString fitted(const char *text)
{
    return StringUtils::fitPinpadDisplay(QString::fromUtf8(text));
}

} // namespace

TEST(ExceptionTexts, EveryCodeShowsItsFixedTextFitted)
{
    // Fails when a row is lost or added without updating the number, so the table cannot shrink
    // unnoticed.
    ASSERT_EQ(std::size(exceptionTexts), 63u);
    for (const FixedText &row : exceptionTexts) {
        SCOPED_TRACE(row.code);
        // Checks the expectation itself before using it. A blank lost while editing the table
        // would otherwise surface as a confusing mismatch in the rendered text.
        ASSERT_EQ(QString::fromUtf8(row.text).size(), row.characters);
        // Just the code is given, so the description, display and operator texts stay empty and
        // the table has to supply the wording.
        const Exception e{Exception::CODE(row.code)};
        EXPECT_EQ(e.code, row.code);
        EXPECT_EQ(e.displayMessage(), fitted(row.text));
        // Without texts of its own every rendering falls back to the PIN-pad text.
        EXPECT_EQ(e.operatorMessage(), e.displayMessage());
        // With no description and no operator text, the fallback runs its full length and ends at
        // the PIN-pad text.
        EXPECT_EQ(e.description(), e.displayMessage());
    }
}

TEST(ExceptionTexts, KnownLayouts)
{
    // Independent of the fitting code: the screen the cardholder actually sees.
    const struct
    {
        int code;
        // Two lines of 16 characters joined without a separator. For -1968 the first is "
        // OPERAÇÃO NÃO  " and the second "   PERMITIDA    ", so the 28 characters of the table
        // text grow to 32. A text that fits on one line is padded to 16 and gets no second line,
        // as "ERRO INESPERADO " shows.
        const char *screen;
    } cases[] = {
        {-1983, "  ERRO DE REDE   TEMPO ESGOTADO "},
        {-1968, "  OPERAÇÃO NÃO     PERMITIDA    "},
        {-1000, "NÃO INICIALIZADO"},
        {-2000, "ERRO INESPERADO "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Exception(Exception::CODE(c.code)).displayMessage(), QString::fromUtf8(c.screen));
    }
}

TEST(ExceptionTexts, CodesWithoutTextShowUnexpectedError)
{
    // -2000 and -1942 are gaps inside the table's range, so they show that lookup goes by exact
    // code and not by position. The rest lie outside the table, among them 5, which has a text as
    // an ABECS result but none as an Exception.
    for (int code : {-2000, -1942, -1, 0, 5, -999999}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Exception(Exception::CODE(code)).displayMessage(), fitted("ERRO INESPERADO"));
    }
}

TEST(ExceptionTexts, RenderingsFallBackInOrder)
{
    // The constructor takes code, description, display text and operator text, in that order. A
    // description alone changes description() and what(), while the cardholder and the operator
    // still get the table text.
    const Exception timeout(Exception::CODE(-1983), QStringLiteral("Request timed out."));
    EXPECT_EQ(timeout.displayMessage(), fitted("  ERRO DE REDE   TEMPO ESGOTADO"));
    EXPECT_EQ(timeout.operatorMessage(), timeout.displayMessage());
    EXPECT_EQ(timeout.description(), QStringLiteral("Request timed out."));
    EXPECT_STREQ(timeout.what(), "Request timed out.");

    // A display text of its own wins over the table and is fitted too.
    const Exception own(Exception::CODE(-1983), QStringLiteral("d"), QStringLiteral("Sem\tconexão\r\ncom o servidor"));
    // The tab vanishes and joins its neighbours into "Semconexão", whereas the line break leaves
    // one blank between the words.
    EXPECT_EQ(own.displayMessage(), StringUtils::fitPinpadDisplay(QStringLiteral("Semconexão com o servidor")));
    // "Semconexão com o" is exactly 16 characters and fills the first line, so "servidor" moves to
    // the second, centred with four blanks on either side.
    EXPECT_EQ(own.displayMessage(), QStringLiteral("Semconexão com o    servidor    "));

    // A display text that fits to nothing falls back to the table.
    const Exception blank(Exception::CODE(-1000), {}, QStringLiteral(" \t\n "));
    // The text held nothing but whitespace. Were it treated as set, the PIN-pad would go blank
    // instead of showing the error.
    EXPECT_EQ(blank.displayMessage(), fitted("NÃO INICIALIZADO"));

    // Description and display text are left empty, so the description must come from the operator
    // text before the display text is considered.
    const Exception withOperator(Exception::CODE(-1968), {}, {}, QStringLiteral("Operador: valor"));
    EXPECT_EQ(withOperator.operatorMessage(), QStringLiteral("Operador: valor"));
    EXPECT_EQ(withOperator.description(), QStringLiteral("Operador: valor"));
}

TEST(ExceptionTexts, WhatIsUtf8OfTheDescription)
{
    // Caught as std::exception, the error has to answer through the virtual what(), which is all
    // that generic handlers know about.
    try {
        throw Exception(Exception::CODE(-1000));
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), fitted("NÃO INICIALIZADO"));
    }
    const Exception accented(Exception::CODE(-1951), QStringLiteral("Valor inválido: ção"));
    // Compares raw bytes, with á expected as c3 a1, so the result does not depend on the local
    // 8-bit encoding.
    EXPECT_EQ(std::strcmp(accented.what(), "Valor inv\xc3\xa1lido: \xc3\xa7\xc3\xa3o"), 0);

    // Repeated reads of an unchanged error hand out the same bytes; a changed one its new text.
    Exception changing(Exception::CODE(-1968), QStringLiteral("first"));
    const char *first = changing.what();
    // Both operands are const char pointers, so this compares addresses, not characters. Callers
    // may hold the pointer as long as the error is left unchanged.
    EXPECT_EQ(changing.what(), first);
    // Writing to the field directly calls no setter, so what() must notice the new text by itself.
    // The earlier pointer is not read again after this.
    changing.descriptionText = QStringLiteral("second");
    EXPECT_STREQ(changing.what(), "second");
}

TEST(ErrorFamily, CaughtAsBaseMessageRendersThroughItsOwnClass)
{
    // The handler catches by reference. Catching by value would slice the object and lose the
    // derived class's table, which is what chooses these texts.
    try {
        throw AbecsResult(AbecsResult::ST_CANCEL);
    } catch (const BaseMessage &e) {
        EXPECT_EQ(e.code, 13);
        // ABECS short texts come out as the table has them: 29 characters here, not padded to 32.
        EXPECT_EQ(e.displayMessage(), QStringLiteral("    OPERAÇÃO        CANCELADA"));
        EXPECT_EQ(e.operatorMessage(), QStringLiteral("Operação cancelada pelo portador do cartão."));
    }
    try {
        throw Exception(Exception::CODE(-1954), QStringLiteral("Use chip"));
    } catch (const BaseMessage &e) {
        // The same handler type now holds an Exception, so the text comes from the Exception table
        // and is fitted.
        EXPECT_EQ(e.code, -1954);
        EXPECT_EQ(e.displayMessage(), fitted("TRANSAÇÃO NEGADA    USE CHIP"));
    }
}

TEST(ErrorFamily, CopyAndAssignmentKeepTheTargetsClass)
{
    // Sets the four constructor arguments to distinct values, so a copy that mixed up two texts
    // would be noticed.
    const Exception original(Exception::CODE(-1968), QStringLiteral("desc"), QStringLiteral("tela"), QStringLiteral("op"));
    const Exception copy(original);
    EXPECT_EQ(copy.code, -1968);
    EXPECT_EQ(copy.descriptionText, QStringLiteral("desc"));
    EXPECT_EQ(copy.displayText, QStringLiteral("tela"));
    EXPECT_EQ(copy.operatorText, QStringLiteral("op"));
    EXPECT_STREQ(copy.what(), "desc");

    Exception target(Exception::CODE(-1000), QStringLiteral("before"));
    // Reading what() before the assignment matters: the target has already produced its bytes, and
    // the assignment must not leave "before" showing.
    EXPECT_STREQ(target.what(), "before");
    // Assigning across classes moves the code and the texts but cannot change the object's class,
    // so code 13 is now looked up in the Exception table.
    target = AbecsResult(AbecsResult::ST_CANCEL);
    EXPECT_EQ(target.code, 13);
    // Code 13 has no Exception text, so the Exception table's fallback shows, not the ABECS one.
    EXPECT_EQ(target.displayMessage(), fitted("ERRO INESPERADO"));
    EXPECT_EQ(target.operatorMessage(), target.displayMessage());
    EXPECT_EQ(QString::fromUtf8(target.what()), fitted("ERRO INESPERADO"));

    AbecsResult result(AbecsResult::ST_OK);
    // The opposite direction. An AbecsResult does not show a given operator text, and -1000 is not
    // one of its codes, so the operator gets the text for invalid codes.
    result = Exception(Exception::CODE(-1000), QStringLiteral("d"), {}, QStringLiteral("ignored"));
    EXPECT_EQ(result.code, -1000);
    EXPECT_EQ(result.operatorMessage(), QStringLiteral("Erro inválido."));
}

TEST(AbecsResultTexts, EveryCodeHasItsShortAndLongText)
{
    // Guards the number of rows in the ABECS table; change it together with the table.
    ASSERT_EQ(std::size(abecsTexts), 46u);
    for (const AbecsTexts &row : abecsTexts) {
        SCOPED_TRACE(row.code);
        ASSERT_EQ(QString::fromUtf8(row.shortText).size(), row.characters);
        const AbecsResult r{AbecsResult::CODE(row.code)};
        // The short text is shown as laid out in the table, not refitted.
        EXPECT_EQ(r.displayMessage(), QString::fromUtf8(row.shortText));
        EXPECT_EQ(r.operatorMessage(), QString::fromUtf8(row.longText));
        // No description was given, so it falls back to the operator text, which for an ABECS
        // result is the long one.
        EXPECT_EQ(r.description(), QString::fromUtf8(row.longText));
    }
}

TEST(AbecsResultTexts, UnknownCodesAndGivenTexts)
{
    // Codes without a row, some of them between known ones. They show "Erro inválido.", unlike -1,
    // which has a row of its own and shows "ERRO DESCONHECIDO".
    for (int code : {2, 16, 99, 1000, -2}) {
        SCOPED_TRACE(code);
        const AbecsResult r{AbecsResult::CODE(code)};
        EXPECT_EQ(r.displayMessage(), QStringLiteral("Erro inválido."));
        EXPECT_EQ(r.operatorMessage(), QStringLiteral("Erro inválido."));
    }

    AbecsResult withTexts(AbecsResult::ST_TIMEOUT);
    // Here "tempo esgotado" has 14 characters and gets one blank on either side. "aguardando
    // cartão" would need 17, so "aguardando" takes the second line alone and the last word is
    // lost.
    withTexts.displayText = QStringLiteral("tempo esgotado aguardando cartão");
    withTexts.operatorText = QStringLiteral("never shown");
    // Fitted like any display text: a third line does not fit the screen and is dropped.
    EXPECT_EQ(withTexts.displayMessage(), QStringLiteral(" tempo esgotado    aguardando   "));
    EXPECT_EQ(withTexts.operatorMessage(), QStringLiteral("Esgotado o tempo máximo estipulado para a operação."));
    // The operator text that was set does not leak in through the description either; both come
    // from the table.
    EXPECT_EQ(withTexts.description(), withTexts.operatorMessage());
    // A description is honoured where an operator text is not, and what() follows it.
    withTexts.descriptionText = QStringLiteral("GCR timeout");
    EXPECT_EQ(withTexts.description(), QStringLiteral("GCR timeout"));
    EXPECT_STREQ(withTexts.what(), "GCR timeout");
}

TEST(AbecsResultStatus, DecimalStatusFieldsAndUnreadableOnes)
{
    // The status is read whole, as a decimal number. Leading zeros do not make it octal, so "013"
    // is 13, and a valid start is not enough, so "01a" is -1. "99999999999" is too large for a
    // 32-bit int and also gives -1.
    const struct
    {
        const char *status;
        int code;
    } cases[] = {
        {"000", 0},
        {"013", 13},
        {"041", 41},
        {"1001", 1001},
        {"-1", -1},
        // A status that is not a decimal number is an unknown result, never success.
        {"", -1},
        {"abc", -1},
        {"0x1", -1},
        {"01a", -1},
        {"1.0", -1},
        {"99999999999", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        const AbecsResult r{QString::fromLatin1(c.status)};
        EXPECT_EQ(r.code, c.code);
    }
    // An unreadable status takes the texts of row -1, so it looks the same as an explicit "-1".
    EXPECT_EQ(AbecsResult(QStringLiteral("xyz")).displayMessage(), QStringLiteral("ERRO DESCONHECIDO"));
}

TEST(ErrorFamily, DebugEntryNamesCodeAndRenderings)
{
    QString out;
    {
        // The inner block ends the stream's life before the string is read, so everything written
        // has reached it by then.
        QDebug debug(&out);
        debug << Exception(Exception::CODE(-1968), QStringLiteral("Request refused."));
        // The caller's stream keeps its spacing.
        EXPECT_TRUE(debug.autoInsertSpaces());
    }
    // No operator text is set, so the same screen appears twice in the entry, which is why %1 is
    // used for both. Its four trailing blanks stay in front of the commas.
    const QString screen = fitted("  OPERAÇÃO NÃO     PERMITIDA");
    // Both sides are trimmed because a QDebug with automatic spacing may leave a blank at the end,
    // which is not part of the entry.
    EXPECT_EQ(out.trimmed(), QStringLiteral("ERROR: -1968, DISPLAY_MSG: %1, OPERATOR_MSG: %1, DESCRIPTION: Request refused.")
                                 .arg(screen)
                                 .trimmed());
}
