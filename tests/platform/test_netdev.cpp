// The interface readers against bytes written by hand: sysfs files in a tree of the test's own
// (a FIFO planted in it among them) and the kernel's link messages.

#include "platform/netdev.h"
#include "platform/netlink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <linux/rtnetlink.h>
#include <sys/stat.h>

using namespace dialtally;

namespace {

// Appends the bytes, then zero-pads to a 4-byte boundary as netlink attributes require: 6 bytes
// gain (4 - 2) % 4 = 2 zeros, and 8 bytes gain (4 - 0) % 4 = 0.
void Put(std::string& out, const void* bytes, std::size_t size)
{
    out.append(static_cast<const char*>(bytes), size);
    out.append((4 - size % 4) % 4, '\0');
}

void Attribute(std::string& out, unsigned short type, const std::string& payload)
{
    // The length counts the header and the unpadded payload, so the padding lies outside it:
    // "wwan0" with its terminating zero gives 4 + 6 = 10, which takes 12 bytes in the stream.
    const rtattr header{static_cast<unsigned short>(sizeof(rtattr) + payload.size()), type};
    out.append(reinterpret_cast<const char*>(&header), sizeof header);
    Put(out, payload.data(), payload.size());
}

// One RTM_NEWLINK or RTM_DELLINK message as the kernel sends it.
std::string LinkMessageBytes(unsigned short type, const char* name, unsigned char operstate,
                             std::uint64_t received, std::uint64_t sent)
{
    ifinfomsg info = {};
    // The test checks this index on the parsed message.
    info.ifi_index = 7;
    info.ifi_flags = 0x11043;
    std::string body(reinterpret_cast<const char*>(&info), sizeof info);
    Attribute(body, IFLA_IFNAME, std::string(name) + '\0');
    Attribute(body, IFLA_OPERSTATE, std::string(1, char(operstate)));
    // Only the first four 64-bit counters are set; the packet slots hold 1 and 2, so a parser that
    // takes them in place of the byte counts fails. 24 × 8 = 192 bytes needs no padding.
    std::uint64_t stats[24] = {1, 2, received, sent};
    Attribute(body, IFLA_STATS64, std::string(reinterpret_cast<const char*>(stats), sizeof stats));
    // Every attribute is already padded, so the body's size is the whole message length after the
    // header.
    const nlmsghdr header{static_cast<unsigned>(sizeof(nlmsghdr) + body.size()), type, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + body;
}

} // namespace

class TestNetdevReaders : public QObject {
    Q_OBJECT

private slots:
    void linkMessages()
    {
        // Both names pad to 8 bytes, so the two messages are the same length, and a cut anywhere
        // past the middle of the datagram falls inside the second. The second message's 5000000000
        // exceeds 32 bits and is read back whole only through 64-bit counters.
        const std::string datagram = LinkMessageBytes(RTM_NEWLINK, "wwan0", 6, 123456, 654321) +
                                     LinkMessageBytes(RTM_DELLINK, "usb0", 2, 5000000000, 1);
        const std::vector<LinkMessage> messages = ParseLinkMessages(datagram);
        QCOMPARE(messages.size(), std::size_t(2));
        QCOMPARE(messages[0].name, std::string("wwan0"));
        QVERIFY(!messages[0].removed);
        QCOMPARE(messages[0].index, 7);
        QCOMPARE(messages[0].operstate, std::optional<std::uint8_t>(6));
        QCOMPARE(messages[0].received, std::optional<std::uint64_t>(123456));
        QCOMPARE(messages[0].sent, std::optional<std::uint64_t>(654321));
        QVERIFY(messages[1].removed);
        QCOMPARE(messages[1].received, std::optional<std::uint64_t>(5000000000));
        // Cut anywhere inside the second message, the first still stands, whole.
        for (std::size_t cut = datagram.size() / 2 + 1; cut < datagram.size(); cut += 7)
            QCOMPARE(ParseLinkMessages(datagram.substr(0, cut)).size(), std::size_t(1));
        // Ten bytes are shorter than the netlink message header, so not even a first message can
        // be taken.
        QVERIFY(ParseLinkMessages(datagram.substr(0, 10)).empty());
    }

    void interfaceFiles_data()
    {
        QTest::addColumn<QByteArray>("operstate");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("carrier");
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<bool>("up");
        QTest::addColumn<qint64>("received"); // -1: none
        // clang-format off
        QTest::newRow("up")                        << QByteArray("up\n")      << QByteArray()         << QByteArray()    << QByteArray("42\n")        << true  << qint64(42);
        QTest::newRow("down")                      << QByteArray("down\n")    << QByteArray()         << QByteArray()    << QByteArray("42\n")        << false << qint64(42);
        // With operstate "unknown" the answer comes from flags and carrier. 0x1091 and 0x1090
        // differ only in the lowest bit, IFF_UP, so only the first counts as up, and only when the
        // carrier reads 1.
        QTest::newRow("unknown, up with a carrier") << QByteArray("unknown\n") << QByteArray("0x1091\n") << QByteArray("1\n") << QByteArray("0\n")   << true  << qint64(0);
        QTest::newRow("unknown, no carrier")       << QByteArray("unknown\n") << QByteArray("0x1091\n") << QByteArray("0\n") << QByteArray("0\n")   << false << qint64(0);
        QTest::newRow("unknown, down")             << QByteArray("unknown\n") << QByteArray("0x1090\n") << QByteArray("1\n") << QByteArray("0\n")   << false << qint64(0);
        // 2^64 cannot be held in 64 bits, so the counter is dropped rather than wrapped. The
        // negative counter in the next row is refused in the same way.
        QTest::newRow("counter beyond 64 bits")    << QByteArray("up\n")      << QByteArray()         << QByteArray()    << QByteArray("18446744073709551616\n") << true << qint64(-1);
        QTest::newRow("counter not a number")      << QByteArray("up\n")      << QByteArray()         << QByteArray()    << QByteArray("-5\n")        << true  << qint64(-1);
        // A state of two words is not read as up, yet the counter beside it is still read.
        QTest::newRow("operstate not a word")      << QByteArray("up now\n")  << QByteArray()         << QByteArray()    << QByteArray("1\n")         << false << qint64(1);
        // clang-format on
    }

    void interfaceFiles()
    {
        QFETCH(QByteArray, operstate);
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, carrier);
        QFETCH(QByteArray, rx);
        QFETCH(bool, up);
        QFETCH(qint64, received);
        QTemporaryDir root;
        // The reader is given the root, and it finds the interface under class/net/<name> beneath
        // it.
        const QString folder = root.filePath("class/net/wwan0");
        QVERIFY(QDir().mkpath(folder + "/statistics"));
        const auto put = [&](const QString& name, const QByteArray& text) {
            QFile file(folder + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        put("operstate", operstate);
        // Flags and carrier files exist only in the rows that supply them, so the plain up and
        // down rows show the state word alone decides.
        if (!flags.isEmpty())
            put("flags", flags);
        if (!carrier.isEmpty())
            put("carrier", carrier);
        put("statistics/rx_bytes", rx);
        put("statistics/tx_bytes", "7\n");
        const std::string rootPath = QFile::encodeName(root.path()).toStdString();
        QCOMPARE(InterfaceNames(rootPath), std::vector<std::string>{"wwan0"});
        const auto reading = ReadInterface(rootPath, "wwan0");
        QVERIFY(reading);
        QCOMPARE(InterfaceIsUp(*reading), up);
        QCOMPARE(reading->received,
                 received < 0 ? std::nullopt : std::optional<std::uint64_t>(received));
        QCOMPARE(reading->sent, std::optional<std::uint64_t>(7));
        // An absent interface gives no reading, and so does a name that climbs out of the
        // interface folder.
        QVERIFY(!ReadInterface(rootPath, "wwan1"));
        QVERIFY(!ReadInterface(rootPath, "../net"));
    }

    // A FIFO in a counter's place is neither waited on nor read.
    void plantedFifoDoesNotHang()
    {
        QTemporaryDir root;
        const QString folder = root.filePath("class/net/wwan0");
        QVERIFY(QDir().mkpath(folder + "/statistics"));
        // With no writer on the FIFO, a plain blocking open for reading would wait forever. Here
        // the test instead expects a reading with no received count.
        QVERIFY(::mkfifo(QFile::encodeName(folder + "/statistics/rx_bytes").constData(), 0600) ==
                0);
        QFile state(folder + "/operstate");
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write("up\n");
        state.close();
        const auto reading = ReadInterface(QFile::encodeName(root.path()).toStdString(), "wwan0");
        QVERIFY(reading);
        QVERIFY(!reading->received);
    }

    void namePatterns()
    {
        // Glob patterns: "wwp0s20f0u6" shares only "ww" with "wwan*", and the bracket class needs
        // a hex digit straight after "enx".
        const std::vector<std::string> patterns{"wwan*", "usb0", "enx[0-9a-f]*"};
        QVERIFY(InterfaceNameMatches(patterns, "wwan0"));
        QVERIFY(InterfaceNameMatches(patterns, "wwp0s20f0u6") == false);
        QVERIFY(InterfaceNameMatches(patterns, "usb0"));
        QVERIFY(!InterfaceNameMatches(patterns, "usb1"));
        QVERIFY(InterfaceNameMatches(patterns, "enx0a1b2c3d4e5f"));
        QVERIFY(!InterfaceNameMatches(patterns, "eth0"));
    }
};

// A core application without a GUI is enough, since the tests only touch files and parse bytes.
QTEST_GUILESS_MAIN(TestNetdevReaders)
#include "test_netdev.moc"
