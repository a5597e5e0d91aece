// The window offers once to put a session log that is out of order in order.

#include "log/logorder.h"
#include "log/sessionlog.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace dialtally;

namespace {

using Answer = MessageBox::Answer;

// January's session, then December's: as an older version appended a history read late.
EventList OutOfOrder()
{
    EventList events;
    for (const int month : {13, 12}) {
        const DateTime up = *MakeDateTime(2025, month, 5, 20, 0);
        const DateTime down = *MakeDateTime(2025, month, 5, 20, 30);
        events.push_back(MakeEvent(up, 13));
        events.push_back(MakeEvent(down, 101, 1000 * month));
        events.push_back(MakeEvent(down, 2));
    }
    return events;
}

QByteArray Bytes(const EventList& events)
{
    QByteArray bytes;
    for (const LogEvent& event : events) {
        const LogRecordBytes record = EncodeRecord(event);
        bytes.append(reinterpret_cast<const char*>(record.data()), qsizetype(record.size()));
    }
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestSortLogOffer : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    Places m_places;

    QString LogPath() const { return QDir(m_places.programDir).filePath("SesLog.log"); }

    // Opens the window as at start-up and returns the received bytes of its sessions in order.
    QList<int> OpenWindow()
    {
        frmMain window(m_places, nullptr, [] { return *MakeDateTime(2026, 2, 1); });
        window.show();
        window.FirstActivation();
        QList<int> received;
        for (const SessionRecord& s : window.Sessions())
            received << s.lRx;
        return received;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        const QDir dir(m_dir->path());
        m_places.programDir = dir.filePath("program");
        m_places.windowsDir = dir.filePath("windows");
        m_places.configDir = dir.filePath("config");
        m_places.runtimeDir = dir.filePath("run");
        m_places.dialect = Dialect::Windows95;
        QVERIFY(QDir().mkpath(m_places.programDir));
        QVERIFY(QDir().mkpath(m_places.configDir));
        // Not the first run: the window does not switch logging on by itself.
        QVERIFY(WriteFile(m_places.SettingsFile(), "[Run]\nbFirstRunDone=True\n"));
        MessageBox::SetAutoAnswer(std::nullopt);
        MessageBox::ResetRecord();
    }

    void offeredOnce_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<bool>("sorted");
        QTest::newRow("OK sorts") << Answer::Ok << QList<int>{12000, 13000} << true;
        QTest::newRow("Cancel leaves it") << Answer::Cancel << QList<int>{13000, 12000} << false;
    }

    void offeredOnce()
    {
        QFETCH(Answer, answer);
        QFETCH(QList<int>, shown);
        QFETCH(bool, sorted);
        // The boxes that a start shows anyway (the logging state of this machine).
        MessageBox::SetAutoAnswer(Answer::Ok);
        const int usual = OpenWindowOnOrderedLog();
        QVERIFY(usual >= 0);
        MessageBox::ResetRecord();

        const QByteArray outOfOrder = Bytes(OutOfOrder());
        QVERIFY(WriteFile(LogPath(), outOfOrder));
        MessageBox::SetNextAnswer(answer);
        QCOMPARE(OpenWindow(), shown);
        // The question, and after OK what was done.
        QCOMPARE(MessageBox::ShownCount(), usual + (sorted ? 2 : 1));
        if (sorted)
            QCOMPARE(ReadFile(QDir(m_places.programDir).filePath("SesLog.bak")), outOfOrder);
        else
            QCOMPARE(ReadFile(LogPath()), outOfOrder);

        // Asked once: a log out of order again at the next start is left to sort-log.
        QVERIFY(WriteFile(LogPath(), outOfOrder));
        MessageBox::ResetRecord();
        QCOMPARE(OpenWindow(), (QList<int>{13000, 12000}));
        QCOMPARE(MessageBox::ShownCount(), usual);
        MessageBox::SetAutoAnswer(std::nullopt);
    }

private:
    // Opens the window on a log in order; the number of boxes shown, -1 when it went wrong.
    int OpenWindowOnOrderedLog()
    {
        EventList events = OutOfOrder();
        if (SortSessionsByStart(events) != 2 || !WriteFile(LogPath(), Bytes(events)))
            return -1;
        MessageBox::ResetRecord();
        if (OpenWindow() != QList<int>{12000, 13000})
            return -1;
        // Nothing of the offer: the text of the last box is not its question.
        if (MessageBox::LastText() == kSortLogQuestion)
            return -1;
        return MessageBox::ShownCount();
    }
};

QTEST_MAIN(TestSortLogOffer)
#include "test_sortlogoffer.moc"
