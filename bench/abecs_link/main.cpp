// How much of a command's time on the line the software costs: rendering a table-load record,
// wrapping it in the encrypted channel (CRC-16 and AES-128), framing it, and reading the same
// packet back (unframing, CRC, decryption and the reply check). The serial line runs at
// 115200 baud 8N1, ten bits per byte: 11 520 bytes per second. The budget is 1% of line time.

#include "TarvexPayment/Controller/Communication/AbecsPinpadProtocol.h"
#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"
#include "TarvexPayment/Model/DataContracts/Abecs/TableLoadCommands.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <memory>

using namespace tarvex;

namespace {

constexpr double kLineBytesPerSecond = 115200.0 / 10.0;

// Framing and encryption never touch the line.
class NoLine : public IPinpadDevice
{
public:
    bool open() override { return false; }
    void close() override {}
    bool isOpen() override { return false; }
    PinpadConnectionType connectionType() const override { return WIRED; }
    qint64 write(const QByteArray &) override { return -1; }
    bool waitForReadyRead(int) override { return false; }
    bool read(char &) override { return false; }
    QByteArray readAll() override { return {}; }
    qint64 bytesAvailable() override { return 0; }
    bool reconnect() override { return false; }
    void handleError() override {}
};

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int argument(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int iterations = argument(args, QStringLiteral("--iterations"), 20000);
    const int recordBytes = argument(args, QStringLiteral("--record-bytes"), 2048);

    // A record of AID-table-like text: digits and letters, as the tables are serialised.
    QString record;
    record.reserve(recordBytes);
    for (int i = 0; record.size() < recordBytes; ++i)
        record += QString::number(i % 97, 16).toUpper().rightJustified(2, u'0');
    record.truncate(recordBytes);

    AbecsPinpadProtocol link(nullptr, std::make_shared<NoLine>());
    link.setEncryptionKey(QByteArray::fromHex("000102030405060708090A0B0C0D0E0F"));

    TableLoadRecRequest request;
    request.record = record;

    qsizetype packetBytes = 0;
    // Keeps the results alive, so that no step is optimised away.
    volatile qsizetype sink = 0;
    const double start = cpuSeconds();
    for (int i = 0; i < iterations; ++i) {
        // Host to PIN pad.
        const QByteArray command = request.toRawRequest(false);
        const QByteArray packet = link.convertRequest(link.encryptCommand(command));
        packetBytes = packet.size();
        // The same bytes as they come back in a reply packet.
        const QByteArray unstuffed = link.replaceControlCharacters(packet.mid(1, packet.size() - 3));
        const QByteArray reply = link.unwrapSecureReply(unstuffed.chopped(1));
        TableLoadRecResponse response;
        response.fromRawResponse(reply);
        sink = sink + reply.size() + response.result.code;
    }
    const double cpuPerCommand = (cpuSeconds() - start) / iterations;
    const double lineTime = double(packetBytes) / kLineBytesPerSecond;

    std::printf("record: %d bytes; encrypted packet on the line: %lld bytes\n", recordBytes,
                static_cast<long long>(packetBytes));
    std::printf("line time per command at 115200 baud 8N1: %.3f ms\n", lineTime * 1e3);
    std::printf("CPU time per command (codec + CRC + AES + framing, both directions): %.1f us\n", cpuPerCommand * 1e6);
    std::printf("software share of line time: %.4f %% (budget 1 %%): %s\n", 100.0 * cpuPerCommand / lineTime,
                cpuPerCommand < 0.01 * lineTime ? "within budget" : "OVER BUDGET");
    return cpuPerCommand < 0.01 * lineTime ? 0 : 1;
}
