/*
 * Tests reading and writing values in a REGEDIT4-style text file that stands in for the registry.
 * Most cases write the file into a temporary directory, then open a key with access rights, query
 * or set typed values, and close the handle. Whole-file checks use ParseRegistryText and
 * FindRegistryValue. Writes are compared byte for byte with expected text, so a write must touch
 * nothing but the one value's line. The last cases fork or run threads to check that the file is
 * replaced whole and that concurrent writes are not lost.
 */
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace dialtally;

// These declarations let addColumn and QFETCH carry RegistryValue and RegistryStatus as
// data-driven test columns.
Q_DECLARE_METATYPE(RegistryValue)
Q_DECLARE_METATYPE(RegistryStatus)

namespace dialtally {

// QCOMPARE prints a mismatched RegistryValue with this function: the type's number, a colon, then
// the data in spaced hex. A Binary value holding 01 02 03 ff ends in ":01 02 03 ff".
char* toString(const RegistryValue& value)
{
    return QTest::toString(QByteArray::number(static_cast<std::uint32_t>(value.type)) + ':' +
                           value.data.toHex(' '));
}

} // namespace dialtally

namespace {

// This is the path of the second section of kExport, which holds most of the values the tests read
// and write.
const char kNet0[] = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Net\\0000";

// A registry as the system's registry editor exports it: CR LF, a blank line between sections.
const QByteArray kExport =
    "REGEDIT4\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Net]\r\n"
    "@=\"Network adapters\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Net\\"
    "0000]\r\n"
    "\"DriverDesc\"=\"Dial-Up Adapter\"\r\n"
    "\"DeviceVxDs\"=\"pppmac.vxd\"\r\n"
    "\"Logging\"=\"0\"\r\n"
    "\"Flags\"=dword:0000000a\r\n"
    "\"Bindings\"=hex:01,02,\\\r\n"
    "  03,ff\r\n"
    "\"Path\"=\"C:\\\\WINDOWS\\\\SYSTEM\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
    "\r\n"
    "; a comment the editor keeps\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Dialtally]\r\n"
    "\"Version\"=\"1.75\"\r\n";

// Builds a value with any type and raw bytes. The String and Number helpers cannot make a Binary
// value or a Number with only two bytes.
RegistryValue Bytes(RegistryType type, const QByteArray& data)
{
    return {type, data};
}

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private:
    // Every test uses the same SYSTEM.REG inside this directory. Tests that need content write it
    // first, over whatever the previous test left.
    QTemporaryDir m_dir;
    QString File() const { return m_dir.filePath(QStringLiteral("SYSTEM.REG")); }

    // Truncate keeps a shorter text from inheriting the old file's tail. A failed QVERIFY here
    // returns only from this helper, after recording the failure.
    void Write(const QByteArray& text)
    {
        QFile file(File());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), text.size());
    }
    // A file that cannot be opened reads as an empty array.
    QByteArray Read() const
    {
        QFile file(File());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The key is opened with both query and set rights. An open failure such as NotFound or
    // AccessDenied is passed back unchanged, so callers can tell it apart from a failed set.
    RegistryStatus Set(const QString& key, const QString& name, const RegistryValue& value)
    {
        RegistryKey open;
        const RegistryStatus status =
            OpenRegistryKey(File(), key, kKeyQueryValue | kKeySetValue, open);
        if (status != RegistryStatus::Success)
            return status;
        return SetRegistryValue(open, name, value);
    }

private slots:
    // Every test depends on the temporary directory, so a failure to create it is caught here
    // first.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readsValuesWithTheirTypes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<RegistryValue>("value");
        const QString net0 = QString::fromLatin1(kNet0);
        const QString lowerCase = net0.toLower();
        // clang-format off
        QTest::newRow("string with its zero")  << net0 << "DeviceVxDs" << RegistryValue::String("pppmac.vxd");
        // Key paths and value names match without regard to case: the whole path is lower-cased
        // and the name upper-cased.
        QTest::newRow("names without case")    << lowerCase << "LOGGING" << RegistryValue::String("0");
        QTest::newRow("number")                << net0 << "Flags"    << RegistryValue::Number(10);
        // A hex line ending in a backslash continues on the indented next line, and the two join
        // into one four-byte value.
        QTest::newRow("bytes over two lines")  << net0 << "Bindings" << Bytes(RegistryType::Binary, "\x01\x02\x03\xff");
        // The file doubles each backslash, and reading turns each pair back into one.
        QTest::newRow("backslashes")           << net0 << "Path"     << RegistryValue::String("C:\\WINDOWS\\SYSTEM");
        QTest::newRow("quotes")                << net0 << "Quoted"   << RegistryValue::String("say \"hi\"");
        // The empty name selects the key's default value, written in the file as @=.
        QTest::newRow("default value")         << "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Net" << "" << RegistryValue::String("Network adapters");
        // clang-format on
    }

    void readsValuesWithTheirTypes()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(RegistryValue, value);
        Write(kExport);
        RegistryKey open;
        QCOMPARE(OpenRegistryKey(File(), key, kKeyQueryValue, open), RegistryStatus::Success);
        RegistryValue read;
        QCOMPARE(QueryRegistryValue(open, name, read), RegistryStatus::Success);
        QCOMPARE(read, value);
        QCOMPARE(CloseRegistryKey(open), RegistryStatus::Success);
        // Once closed, the same handle is refused with InvalidHandle rather than read again.
        QCOMPARE(QueryRegistryValue(open, name, read), RegistryStatus::InvalidHandle);
    }

    void keysAndValuesThatAreNotThere_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<RegistryStatus>("open");
        QTest::addColumn<RegistryStatus>("query");
        const QString net0 = QString::fromLatin1(kNet0);
        // clang-format off
        QTest::newRow("no such key")       << net0 + "1"      << "Logging" << RegistryStatus::NotFound << RegistryStatus::NotFound;
        QTest::newRow("no such value")     << net0            << "Loggin"  << RegistryStatus::Success  << RegistryStatus::NotFound;
        // A path that is only a prefix of a section opens as a key, but it holds no values of its
        // own.
        QTest::newRow("key above a section") << "HKEY_LOCAL_MACHINE\\Software" << "Version" << RegistryStatus::Success << RegistryStatus::NotFound;
        // All sections in kExport lie under HKEY_LOCAL_MACHINE, so the same subpath under another
        // root is not found.
        QTest::newRow("another root")      << "HKEY_CURRENT_USER\\Software\\Dialtally" << "Version" << RegistryStatus::NotFound << RegistryStatus::NotFound;
        // clang-format on
    }

    void keysAndValuesThatAreNotThere()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(RegistryStatus, open);
        QFETCH(RegistryStatus, query);
        Write(kExport);
        RegistryKey opened;
        QCOMPARE(OpenRegistryKey(File(), key, kKeyQueryValue, opened), open);
        RegistryValue value;
        // The query is checked only after a successful open, because opened is not usable
        // otherwise.
        if (open == RegistryStatus::Success)
            QCOMPARE(QueryRegistryValue(opened, name, value), query);
    }

    // A damaged file holds no key, and a write never replaces it.
    void damagedFileHoldsNoKey_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray section = "[HKEY_LOCAL_MACHINE\\Software\\Dialtally]\r\n";
        // clang-format off
        QTest::newRow("no header")             << QByteArray(section + "\"Version\"=\"1\"\r\n");
        // Only the REGEDIT4 header is accepted; any other first line makes the whole file count as
        // damaged.
        QTest::newRow("header of another tool") << QByteArray("Windows Registry Editor Version 5.00\r\n" + section);
        QTest::newRow("value before a key")    << QByteArray("REGEDIT4\r\n\"Version\"=\"1\"\r\n" + section);
        QTest::newRow("unclosed quote")        << QByteArray("REGEDIT4\r\n" + section + "\"Version\"=\"1\r\n");
        // In the file this is a single backslash before W, which is neither a doubled backslash
        // nor an escaped quote.
        QTest::newRow("unknown escape")        << QByteArray("REGEDIT4\r\n" + section + "\"Path\"=\"C:\\WINDOWS\"\r\n");
        QTest::newRow("text after the value")  << QByteArray("REGEDIT4\r\n" + section + "\"Version\"=\"1\" x\r\n");
        // A dword must have exactly eight hex digits, so nine are refused.
        QTest::newRow("nine digits")           << QByteArray("REGEDIT4\r\n" + section + "\"Flags\"=dword:00000000a\r\n");
        // Each hex byte needs two digits; "1" is refused.
        QTest::newRow("odd hex byte")          << QByteArray("REGEDIT4\r\n" + section + "\"Data\"=hex:1,02\r\n");
        // A continuation backslash on the last line leaves nothing to continue.
        QTest::newRow("continuation at end")   << QByteArray("REGEDIT4\r\n" + section + "\"Data\"=hex:01,\\\r\n");
        QTest::newRow("unknown root")          << QByteArray("REGEDIT4\r\n[HKEY_NOWHERE\\Software\\Dialtally]\r\n");
        // A section name that begins with a minus is refused.
        QTest::newRow("deleted key")           << QByteArray("REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\Software\\Dialtally]\r\n");
        // The doubled backslash leaves an empty component in the key path.
        QTest::newRow("empty key name")        << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\\\Dialtally]\r\n");
        QTest::newRow("unclosed bracket")      << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Dialtally\r\n");
        QTest::newRow("stray line")            << QByteArray("REGEDIT4\r\n" + section + "Version=1\r\n");
        // QByteArray keeps its length, so the + operator carries the zero byte into the string.
        QTest::newRow("zero byte")             << QByteArray("REGEDIT4\r\n" + section + "\"Version\"=\"1" + QByteArray(1, '\0') + "\"\r\n");
        // An empty file lacks the header too, so it holds no key either.
        QTest::newRow("empty file")            << QByteArray();
        // clang-format on
    }

    void damagedFileHoldsNoKey()
    {
        QFETCH(QByteArray, text);
        Write(text);
        // The parser and the file-based open are checked on the same text, so both must reject it.
        QVERIFY(!ParseRegistryText(text));
        RegistryKey key;
        QCOMPARE(OpenRegistryKey(File(), "HKEY_LOCAL_MACHINE\\Software\\Dialtally",
                                 kKeyQueryValue | kKeySetValue, key),
                 RegistryStatus::NotFound);
        QVERIFY(!key.IsOpen());

        // The key was opened while the file was whole; a write after the damage refuses.
        Write(kExport);
        QCOMPARE(OpenRegistryKey(File(), "HKEY_LOCAL_MACHINE\\Software\\Dialtally",
                                 kKeyQueryValue | kKeySetValue, key),
                 RegistryStatus::Success);
        // The key stays open while the file is overwritten with damaged text. The set therefore
        // rereads the file, finds no key, and leaves the file unchanged.
        Write(text);
        QCOMPARE(SetRegistryValue(key, "Version", RegistryValue::String("2")),
                 RegistryStatus::NotFound);
        QCOMPARE(Read(), text);
    }

    // A write changes the data of one value and keeps every other byte of the file.
    void writeChangesOnlyTheValue_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<RegistryValue>("value");
        QTest::addColumn<QByteArray>("after");
        const QString net0 = QString::fromLatin1(kNet0);
        const QString dialtally = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Dialtally");
        QByteArray logging1 = kExport;
        logging1.replace("\"Logging\"=\"0\"", "\"Logging\"=\"1\"");
        QByteArray flagsText = kExport;
        // This is how the file spells the string C:\a "b": the backslash is doubled and the quotes
        // are escaped.
        flagsText.replace("\"Flags\"=dword:0000000a", "\"Flags\"=\"C:\\\\a \\\"b\\\"\"");
        QByteArray bindings = kExport;
        // Both lines of the hex value give way to the single dword line.
        bindings.replace("\"Bindings\"=hex:01,02,\\\r\n  03,ff", "\"Bindings\"=dword:00010203");
        QByteArray added = kExport;
        // A new value goes straight after the last value of its section, before the blank line and
        // the comment.
        added.replace("\"Quoted\"=\"say \\\"hi\\\"\"\r\n",
                      "\"Quoted\"=\"say \\\"hi\\\"\"\r\n\"New\"=\"x\"\r\n");
        QByteArray defaultValue = kExport;
        // The last section ends the file, so its new default value is appended after Version.
        defaultValue.replace("\"Version\"=\"1.75\"\r\n", "\"Version\"=\"1.75\"\r\n@=\"d\"\r\n");
        // The file uses LF line ends and has no line end after its last value.
        const QByteArray open = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Dialtally]\n"
                                "\"Version\"=\"1.75\"";
        // The last line ends in a lone CR. The writer's LF completes it to CR LF before the new
        // line.
        const QByteArray halfEnded = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Dialtally]\r\n"
                                     "\"Version\"=\"1.75\"\r";
        // The two section paths differ only in case, so they name the same key. The later
        // "version" entry is the one a query returns and a set replaces.
        const QByteArray twice = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Dialtally]\n"
                                 "\"Version\"=\"1\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dialtally]\n"
                                 "\"Other\"=\"1\"\n\"version\"=\"2\"\n";
        QByteArray twiceAfter = twice;
        twiceAfter.replace("\"version\"=\"2\"", "\"version\"=\"3\"");
        // clang-format off
        QTest::newRow("string over string") << kExport << net0.toUpper() << "logging" << RegistryValue::String("1") << logging1;
        QTest::newRow("escaped string over number") << kExport << net0 << "Flags" << RegistryValue::String("C:\\a \"b\"") << flagsText;
        QTest::newRow("number over two lines of bytes") << kExport << net0 << "Bindings" << RegistryValue::Number(0x10203) << bindings;
        QTest::newRow("new value after the last one") << kExport << net0 << "New" << RegistryValue::String("x") << added;
        QTest::newRow("new default value at the end") << kExport << dialtally << "" << RegistryValue::String("d") << defaultValue;
        QTest::newRow("new value, last line open") << open << dialtally << "Other" << RegistryValue::String("2") << QByteArray(open + "\n\"Other\"=\"2\"");
        QTest::newRow("new value, last line half ended") << halfEnded << dialtally << "Other" << RegistryValue::String("2") << QByteArray(halfEnded + "\n\"Other\"=\"2\"");
        QTest::newRow("the later of two counts") << twice << dialtally << "VERSION" << RegistryValue::String("3") << twiceAfter;
        // A key with no section gets a new section at the end, after a blank line, written with
        // the file's LF line ends.
        QTest::newRow("key without a section") << open << "HKEY_LOCAL_MACHINE\\Software" << "A" << RegistryValue::Number(1) << QByteArray(open + "\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=dword:00000001\n");
        // The value 10 is written as dword:0000000a again, so the file stays byte for byte the
        // same.
        QTest::newRow("same value, same file") << kExport << net0 << "Flags" << RegistryValue::Number(10) << kExport;
        // clang-format on
    }

    void writeChangesOnlyTheValue()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(RegistryValue, value);
        QFETCH(QByteArray, after);
        Write(before);
        QCOMPARE(Set(key, name, value), RegistryStatus::Success);
        QCOMPARE(Read(), after);
        // What was written reads back.
        RegistryKey open;
        // Reading back after the write shows that the written line parses to the same value.
        QCOMPARE(OpenRegistryKey(File(), key, kKeyQueryValue, open), RegistryStatus::Success);
        RegistryValue read;
        QCOMPARE(QueryRegistryValue(open, name, read), RegistryStatus::Success);
        QCOMPARE(read, value);
    }

    void valuesTheFileCannotHold_data()
    {
        QTest::addColumn<RegistryValue>("value");
        // clang-format off
        QTest::newRow("line break")      << RegistryValue::String("a\r\nb");
        QTest::newRow("zero inside")     << RegistryValue::String(QByteArray("a\0b", 3));
        // A Number holds exactly four bytes, so two bytes are refused.
        QTest::newRow("short number")    << Bytes(RegistryType::Number, "\x01\x02");
        // Setting a Binary value is refused, even though a hex line reads back as one.
        QTest::newRow("bytes")           << Bytes(RegistryType::Binary, "\x01");
        // clang-format on
    }

    void valuesTheFileCannotHold()
    {
        QFETCH(RegistryValue, value);
        Write(kExport);
        // Each of these values is refused before anything is written, so the file stays as
        // exported.
        QCOMPARE(Set(QString::fromLatin1(kNet0), "Logging", value),
                 RegistryStatus::InvalidParameter);
        QCOMPARE(Read(), kExport);
    }

    // A file marked read-only refuses a key opened to write, as the system does; it still reads.
    void readOnlyFileRefusesWriteAccess()
    {
        Write(kExport);
        // This leaves read bits only, with no write permission for anyone.
        QVERIFY(QFile::setPermissions(File(), QFile::ReadOwner | QFile::ReadGroup));
        RegistryKey key;
        QCOMPARE(OpenRegistryKey(File(), QString::fromLatin1(kNet0), 0x3F, key),
                 RegistryStatus::AccessDenied);
        // Query rights alone still open the key on the read-only file.
        QCOMPARE(OpenRegistryKey(File(), QString::fromLatin1(kNet0), kKeyQueryValue, key),
                 RegistryStatus::Success);
        RegistryValue value;
        QCOMPARE(QueryRegistryValue(key, "Logging", value), RegistryStatus::Success);
        // The key was opened for query only, so a write through it is refused.
        QCOMPARE(SetRegistryValue(key, "Logging", RegistryValue::String("1")),
                 RegistryStatus::AccessDenied);
        // Write permission must come back so that later tests can overwrite the file and the
        // directory can be removed.
        QVERIFY(QFile::setPermissions(File(), QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(Read(), kExport);
    }

    void missingFileHoldsNoKey()
    {
        RegistryKey key;
        // A file in a directory that does not exist gives NotFound, as an absent key would.
        QCOMPARE(OpenRegistryKey(m_dir.filePath("nowhere/SYSTEM.REG"), QString::fromLatin1(kNet0),
                                 kKeyQueryValue, key),
                 RegistryStatus::NotFound);
        // The system registry file is SYSTEM.REG inside the given directory.
        QCOMPARE(SystemRegistryFile("/w"), QString("/w/SYSTEM.REG"));
    }

    // The new file takes the old one's permissions, and nothing is left beside it.
    void writeKeepsPermissionsAndLeavesNoTemporaryFile()
    {
        Write(kExport);
        // The mode 0640 differs from a typical default, so keeping it shows the permissions were
        // copied.
        QVERIFY(::chmod(QFile::encodeName(File()).constData(), 0640) == 0);
        QCOMPARE(Set(QString::fromLatin1(kNet0), "Logging", RegistryValue::String("1")),
                 RegistryStatus::Success);
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(File()).constData(), &info) == 0);
        // The mask keeps the permission bits and drops the file-type bits of st_mode.
        QCOMPARE(info.st_mode & 07777, 0640u);
        // Hidden also lists dot files, so a temporary file named with a leading dot would show up
        // here.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"SYSTEM.REG"});
    }

    // A writer killed at any moment leaves the old file or the new one, never a torn one.
    void killedWriterLeavesOldOrNewFile()
    {
        Write(kExport);
        QByteArray on = kExport;
        // The value "10" is longer than "0", so a partly written file would differ from both
        // expected texts.
        on.replace("\"Logging\"=\"0\"", "\"Logging\"=\"10\"");
        const QString key = QString::fromLatin1(kNet0);
        int torn = 0;
        // Each round kills the writer after a different delay, between about 0.2 and 3.2 ms, to
        // hit different moments of a write.
        for (int round = 0; round < 100; ++round) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            // The child never returns: it writes "0" and "10" in turn until the parent kills it.
            if (child == 0) {
                for (int i = 0;; ++i)
                    Set(key, "Logging", RegistryValue::String(i % 2 ? "10" : "0"));
            }
            ::usleep(static_cast<useconds_t>(200 + (round * 137) % 3000));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            const QByteArray text = Read();
            // Any file that is neither the old text nor the new one counts as torn.
            torn += text != kExport && text != on;
        }
        QCOMPARE(torn, 0);
        // The next write clears away what the killed writers left.
        QCOMPARE(Set(key, "Logging", RegistryValue::String("1")), RegistryStatus::Success);
        // After the next write, only SYSTEM.REG is left in the directory, with no leftover from
        // the killed writers.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"SYSTEM.REG"});
    }

    // Writers take turns: no write is lost to another that read the file before it was replaced.
    void concurrentWritersLoseNothing()
    {
        Write(kExport);
        const QString key = QString::fromLatin1(kNet0);
        constexpr int kRounds = 200;
        // Each thread writes its own value, counting from 1 to kRounds. Every write rereads the
        // file and replaces it.
        auto writer = [&](const QString& name) {
            for (std::uint32_t i = 1; i <= kRounds; ++i)
                Set(key, name, RegistryValue::Number(i));
        };
        std::thread a(writer, QStringLiteral("A"));
        std::thread b(writer, QStringLiteral("B"));
        a.join();
        b.join();
        // The file must still parse after the interleaved replacements.
        const auto parsed = ParseRegistryText(Read());
        QVERIFY(parsed);
        const QByteArray path = key.toLatin1();
        // Both final values must be kRounds. A writer whose replacement was based on a stale read
        // would have undone the other's last count.
        QCOMPARE(FindRegistryValue(*parsed, path, "A"), RegistryValue::Number(kRounds));
        QCOMPARE(FindRegistryValue(*parsed, path, "B"), RegistryValue::Number(kRounds));
        // A value neither thread touched must keep its exported data.
        QCOMPARE(FindRegistryValue(*parsed, path, "Logging"), RegistryValue::String("0"));
    }
};

// The tests need no GUI, so a QCoreApplication runs them.
QTEST_GUILESS_MAIN(TestRegistry)
#include "test_registry.moc"
