/*
 * Checks the help reader, which does several jobs. ParseHelpText splits HTML text into topics at
 * h1 headings that carry a numeric anchor, in either letter case, and keeps the style block apart.
 * Each topic's HTML runs up to the next topic heading, and its title is plain text. ReadHelpFile
 * and ReadHelpResource return nothing and set a reason string for a file they refuse: one missing,
 * not regular, too large, or lying outside the help folder. HelpFilePath puts DTALLY.HLP in a
 * folder. The file checks build their cases from FIFOs, symbolic links and oversized files in
 * temporary folders.
 */
#include "control/help.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace dialtally;

class TestHelp : public QObject {
    Q_OBJECT

private slots:
    void splitsTheFileIntoTopics()
    {
        // The h2 is not a topic and stays inside the first topic. The upper-case H1 with an
        // attribute and the upper-case A NAME still start topic 210, whose title loses its tags
        // and decodes &amp;.
        const QString text = "<html><head><style>h1 { color: navy; }</style></head><body>\n"
                             "<h1><a name=\"10\"></a>Dialtally</h1>\n<p>See <a href=\"#210\">"
                             "logging</a>.</p>\n<h2>Not a topic</h2><p>More.</p>\n"
                             "<H1 class=\"x\"><A NAME=\"210\"></A>Logging <i>On</i> &amp; Off</H1>"
                             "<p>Switch.</p>\n</body></html>\n";
        const HelpFile file = ParseHelpText(text);
        QCOMPARE(file.style, QString("h1 { color: navy; }"));
        // The head and its style give no topic of their own; only anchors 10 and 210 do.
        QCOMPARE(file.topics.size(), std::size_t{2});
        QCOMPARE(file.topics[0].context, 10);
        QCOMPARE(file.topics[0].title, QString("Dialtally"));
        QVERIFY(file.topics[0].html.startsWith("<h1><a name=\"10\">"));
        // The first topic's HTML runs up to the next topic heading, so the h2 and its paragraph
        // end it.
        QVERIFY(file.topics[0].html.endsWith("<p>More.</p>\n"));
        QCOMPARE(file.topics[1].title, QString("Logging On & Off"));
        QVERIFY(file.topics[1].html.endsWith("<p>Switch.</p>\n"));
        // Find returns a pointer into topics, which can be compared against an element's address.
        // 220 is named by no anchor and gives nullptr.
        QCOMPARE(file.Find(210), &file.topics[1]);
        QCOMPARE(file.Find(220), nullptr);
    }

    // Every help context number of the windows has a topic of its own, and every link between
    // topics leads to one.
    void shippedFileHasATopicForEveryContext()
    {
        // An empty path means the shipped help file was not found.
        const QString path = ShippedFile(QStringLiteral("DTALLY.HLP"));
        QVERIFY(!path.isEmpty());
        QString error;
        const auto file = ReadHelpFile(path, &error);
        QVERIFY2(file, qPrintable(error));
        for (int context : {10,  210, 220, 230, 240, 250, 260, 280, 290, 300,
                            320, 330, 340, 350, 360, 370, 380, 390, 400, 410}) {
            const HelpTopic* topic = file->Find(context);
            QVERIFY2(topic, qPrintable(QString::number(context)));
            QVERIFY(!topic->title.isEmpty());
            // count("<p") counts every tag that begins with those two characters, and each topic
            // needs at least two.
            QVERIFY2(topic->html.count(QStringLiteral("<p")) >= 2,
                     qPrintable(QString::number(context)));
        }
        // Only in-page links of the form href="#digits" are followed; the captured digits are the
        // context number that Find must know.
        static const QRegularExpression link(QStringLiteral("href=\"#(\\d+)\""));
        for (const HelpTopic& topic : file->topics) {
            for (auto it = link.globalMatch(topic.html); it.hasNext();) {
                const int target = it.next().captured(1).toInt();
                QVERIFY2(
                    file->Find(target),
                    qPrintable(QStringLiteral("%1 links to %2").arg(topic.context).arg(target)));
            }
        }
    }

    // Text that leaves its headings, tags or style open is scanned in one pass. The texts are as
    // large as a help file may be: a scan that looked for the closing tag again from every
    // opening one would take hours over them.
    void openTagsAreScannedInOnePass_data()
    {
        // The text is head, then unit repeated, then tail. topics is the expected topic count, and
        // firstTitle is a prefix of the first title.
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("unit"); // repeated up to the largest help file
        QTest::addColumn<QString>("tail");
        QTest::addColumn<int>("topics");
        QTest::addColumn<QString>("firstTitle");
        const QString anchor = "<h1><a name=\"1\"></a>";
        const QString topic = "<h1><a name=\"2\"></a>T</h1>";
        // clang-format off
        QTest::newRow("unclosed headings")        << ""     << anchor + "Title " << ""      << 0 << "";
        // The single closing tag at the end closes the first heading, so every repeated unit falls
        // into one title that begins "Title Title".
        QTest::newRow("closed once at the end")   << ""     << anchor + "Title " << "</h1>" << 1 << "Title Title";
        QTest::newRow("headings without their >") << ""     << "<h1 "            << ""      << 0 << "";
        QTest::newRow("unclosed closing tags")    << ""     << anchor + "T</h1 " << ""      << 0 << "";
        // The many unclosed "<i " must not hide the complete topic that follows them.
        QTest::newRow("open tags, then a topic")  << ""     << "<i "             << topic   << 1 << "T";
        // The stray "<" characters stay in the title as text: "x <x <…" up to the closing tag.
        QTest::newRow("title of open tags")       << anchor << "x <"             << "</h1>" << 1 << "x <x";
        // An unclosed style block must not swallow the topic after it.
        QTest::newRow("unclosed styles")          << ""     << "<style>"         << topic   << 1 << "T";
        // clang-format on
    }

    void openTagsAreScannedInOnePass()
    {
        QFETCH(QString, head);
        QFETCH(QString, unit);
        QFETCH(QString, tail);
        QFETCH(int, topics);
        QFETCH(QString, firstTitle);
        QString text = head;
        // Units are added only while the tail still fits, so the text never exceeds
        // kLargestHelpFile. With a limit of 100, a unit of 10 and a tail of 5, nine units make 90,
        // and the tail brings it to 95.
        while (text.size() + unit.size() + tail.size() <= kLargestHelpFile)
            text += unit;
        text += tail;
        const HelpFile file = ParseHelpText(text);
        QCOMPARE(file.topics.size(), std::size_t(topics));
        if (topics) {
            QVERIFY(file.topics[0].title.startsWith(firstTitle));
            // The tail ends the first topic's HTML, so nothing after the last heading is cut off.
            QVERIFY(file.topics[0].html.endsWith(tail));
        }
    }

    // The help file and what its topics name are read only as regular files of bounded size, and
    // the pictures and style sheets only from the help file's folder.
    void onlyRegularFilesOfTheHelpFolderAreRead_data()
    {
        // name is the text as the help file writes it; read says whether bytes come back; reason
        // is the expected error text when they do not.
        QTest::addColumn<QString>("name"); // as the help file writes it; @ is the temporary folder
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("picture beside the file")   << "picture.png"          << true  << "";
        QTest::newRow("in a subfolder")            << "pictures/inner.png"   << true  << "";
        // A full path that points into the help folder is accepted like a relative name.
        QTest::newRow("by its full path")          << "@/help/picture.png"   << true  << "";
        QTest::newRow("as a file URL")             << "file://@/help/picture.png" << true << "";
        // A path outside the folder is refused for its place, before anything is read from it.
        QTest::newRow("an endless device")         << "/dev/zero"            << false << "Not a file of the help's folder";
        QTest::newRow("FIFO in the folder")        << "fifo"                 << false << "Not a regular file";
        QTest::newRow("outside the folder")        << "../outside.png"       << false << "Not a file of the help's folder";
        // link.png lies in the folder but points outside it, so the check goes by where the link
        // leads.
        QTest::newRow("link to outside")           << "link.png"             << false << "Not a file of the help's folder";
        // A link to a device is refused for its place, not as an irregular file.
        QTest::newRow("link to a device")          << "zero.png"             << false << "Not a file of the help's folder";
        // large.css is one byte over kLargestHelpResource; the reason names the limit as 4096 kB.
        QTest::newRow("larger than allowed")       << "large.css"            << false << "Larger than 4096 kB";
        QTest::newRow("another scheme")            << "http://example.org/a.png" << false << "Not a file of the help's folder";
        // A missing file gives the system's own error text.
        QTest::newRow("missing")                   << "none.png"             << false << "No such file or directory";
        // clang-format on
    }

    void onlyRegularFilesOfTheHelpFolderAreRead()
    {
        QFETCH(QString, name);
        QFETCH(bool, read);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString help = dir.filePath("help");
        QVERIFY(QDir().mkpath(help + "/pictures"));
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write(help + "/picture.png", "picture"));
        QVERIFY(write(help + "/pictures/inner.png", "inner"));
        QVERIFY(write(dir.filePath("outside.png"), "outside"));
        // One byte more than kLargestHelpResource, filled with blanks.
        QVERIFY(write(help + "/large.css", QByteArray(kLargestHelpResource + 1, ' ')));
        QVERIFY(QFile::link(dir.filePath("outside.png"), help + "/link.png"));
        QVERIFY(QFile::link("/dev/zero", help + "/zero.png"));
        // Opening a FIFO for reading waits until a writer appears; this row expects "Not a regular
        // file" instead.
        QCOMPARE(::mkfifo(QFile::encodeName(help + "/fifo").constData(), 0600), 0);

        QString error;
        const auto bytes = ReadHelpResource(help, QUrl(name.replace('@', dir.path())), &error);
        QCOMPARE(bool(bytes), read);
        if (read)
            QVERIFY(*bytes == "picture" || *bytes == "inner");
        else
            QCOMPARE(error, reason);
    }

    void helpFileThatCannotBeReadIsSaid_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("missing")   << "missing" << "No such file or directory";
        QTest::newRow("FIFO")      << "fifo"    << "Not a regular file";
        QTest::newRow("a folder")  << "folder"  << "Not a regular file";
        // The help file's limit is kLargestHelpFile, named in the reason as 2048 kB.
        QTest::newRow("too large") << "large"   << "Larger than 2048 kB";
        // clang-format on
    }

    void helpFileThatCannotBeReadIsSaid()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("DTALLY.HLP");
        // The "missing" kind creates nothing at the path.
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "large") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // resize makes the file one byte over the limit without writing its content.
            QVERIFY(file.resize(kLargestHelpFile + 1));
        }
        QString error;
        QVERIFY(!ReadHelpFile(path, &error));
        QCOMPARE(error, reason);
    }

    void helpFileBesideTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        // clang-format off
        QTest::newRow("folder")                << "/opt/dialtally"  << "/opt/dialtally/DTALLY.HLP";
        QTest::newRow("folder with its slash") << "/opt/dialtally/" << "/opt/dialtally/DTALLY.HLP";
        QTest::newRow("the root")              << "/"               << "/DTALLY.HLP";
        // clang-format on
    }

    void helpFileBesideTheFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QCOMPARE(HelpFilePath(folder), file);
    }
};

QTEST_GUILESS_MAIN(TestHelp)
#include "test_help.moc"
