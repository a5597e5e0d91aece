#include "support/registryfile.h"
#include "support/runcli.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace dialtally;

// A settings file or a registry file kept elsewhere (a dotfiles folder) and linked into place:
// a save writes the file the link leads to, and the link stays, as the window's saves do.
class TestCliSaveLinks : public QObject {
    Q_OBJECT

private slots:
    void saveKeepsTheLink_data()
    {
        QTest::addColumn<QString>("file");      // inside the test folder
        QTest::addColumn<QByteArray>("before"); // what the linked file holds first
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QByteArray>("expected"); // a line the linked file then holds
        const QByteArray adapterOn = RegistryFileText(DialUpAdapter("0000", "\"1\""));
        // clang-format off
        QTest::newRow("settings file") << "config/Dtallyer.ini"  << QByteArray("[Run]\nbFirstRunDone=True\n")
                                       << QStringList{"settings", "set", "vCommRate1=0.25"}
                                       << QByteArray("vCommRate1=0.25");
        QTest::newRow("registry file") << "windows/SYSTEM.REG"   << adapterOn
                                       << QStringList{"logging", "off"}
                                       << QByteArray("\"Logging\"=\"0\"");
        // clang-format on
    }

    void saveKeepsTheLink()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, before);
        QFETCH(QStringList, command);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* folder : {"config", "windows", "dotfiles", "run"})
            QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(folder)));
        QVERIFY(QFile::setPermissions(dir.filePath("run"), QFileDevice::ReadOwner |
                                                               QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner));
        const QString kept = dir.filePath("dotfiles/" + QFileInfo(file).fileName());
        QFile original(kept);
        QVERIFY(original.open(QIODevice::WriteOnly));
        QCOMPARE(original.write(before), before.size());
        original.close();
        // A relative link, as a dotfiles manager makes them.
        QVERIFY(QFile::link("../dotfiles/" + QFileInfo(file).fileName(), dir.filePath(file)));

        QProcessEnvironment env = TestEnvironment(QDir(dir.path()));
        env.insert("DIALTALLY_RUNTIME_DIR", dir.filePath("run"));
        const CliResult result = RunCli(command, env);
        QVERIFY2(result.exitCode == 0, result.err.constData());

        QVERIFY(QFileInfo(dir.filePath(file)).isSymLink());
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray after = original.readAll();
        QVERIFY2(after.contains(expected), after.constData());
        // Nothing was left beside either file.
        QCOMPARE(QDir(QFileInfo(dir.filePath(file)).path())
                     .entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QFileInfo(file).fileName()});
        QCOMPARE(QDir(dir.filePath("dotfiles")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(file).fileName()});
    }

    // A link to a file of another user is not followed: the save is refused and nothing changes.
    void linkToAnotherUsersFileIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs a file of another user; runs as root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("config"));
        const QString foreign = dir.filePath("foreign.ini");
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Run]\nbFirstRunDone=True\n");
        file.close();
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        QVERIFY(QFile::link(foreign, dir.filePath("config/Dtallyer.ini")));
        const CliResult result =
            RunCli({"settings", "set", "vCommRate1=0.25"}, TestEnvironment(QDir(dir.path())));
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("not a file of your own"), result.err.constData());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[Run]\nbFirstRunDone=True\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliSaveLinks)
#include "test_cli_savelinks.moc"
