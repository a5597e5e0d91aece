/*
 * Tests the reader of dial-up adapter log lines: the per-dialect message tables, the
 * classification of message texts to codes, and the extraction of a line's time stamp, message
 * text, decimal counter and hexadecimal address, plus the cache of line times. kWin95 and kWin98
 * restate the recognised texts independently of the parser's tables. One slot compares the two row
 * by row, and another turns every text into a data row. The rest are Qt Test data-driven pairs:
 * each _data slot adds named rows, and its partner fetches the columns and compares one function's
 * result. The tests expect Dialect(1) to use the Windows 95 table and Dialect(2) the Windows 98
 * one.
 */
#include "log/adapterline.h"

#include <QTest>
#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

using namespace dialtally;

namespace {

// The recognised texts written out again here, apart from the parser's own tables, as the OEM
// bytes the adapter writes (0x84 a-umlaut, 0x94 o-umlaut, 0x8A e-grave, 0x97 u-grave, 0xA2
// o-acute, 0xA3 u-acute). Literals are split after an escape so that a following hexadecimal
// letter stays a letter.
struct ExpectedEntry {
    // The value ClassifyMessage must return for any text of the row. The 98 row for "Data 00" has
    // code 0, so a packet-dump line is expected to classify as nothing.
    int code;
    // The alternatives in table order. The 102 and 358 rows hold both the misspelt "Transmittted"
    // and the correct spelling, so either form of the adapter's text is recognised.
    std::vector<std::string_view> texts;
};

// One text per row, except the two spellings of the transmitted-bytes counter.
const std::vector<ExpectedEntry> kWin95 = {
    {11, {"IPCP : Layer up."}},
    {12, {"IPCP : Layer down."}},
    {13, {"IPCP : Layer started."}},
    {1, {"Remote access driver log opened."}},
    {2, {"Remote access driver log closed."}},
    {5, {"Remote access driver is shutting down."}},
    {21, {"LCP : Layer up."}},
    {22, {"LCP : Layer down."}},
    {101, {"Bytes Received"}},
    {102, {"Bytes Transmittted", "Bytes Transmitted"}},
    {103, {"Frames Received"}},
    {104, {"Frames Transmitted"}},
    {121, {"CRC Errors"}},
    {122, {"Timeout Errors"}},
    {123, {"Alignment Errors"}},
    {124, {"Overrun Errors"}},
    {125, {"Framing Errors"}},
    {126, {"Buffer Overrun Errors"}},
    {127, {"Incomplete Packets"}},
    {201, {"IPCP : Received and accepted IP address of"}},
    {202, {"IPCP : Changing IP address from"}},
    {203, {"IPCP : IP address is"}},
};

// Three rows share code 457. The Italian closing text stands in both the 258 and the 261 rows, so
// matching must take the earlier row.
const std::vector<ExpectedEntry> kWin98 = {
    {0, {"Data 00"}},
    {267,
     {"IPCP : Layer up.", "IPCP : kerros Yl\x94s.", "IPCP : Laag omhoog.", "IPCP : capa arriba.",
      "IPCP: livello su."}},
    {268,
     {"IPCP : Layer down.", "IPCP : kerros Alas.", "IPCP : Laag omlaag.", "IPCP : capa abajo.",
      "IPCP: livello gi\x97."}},
    {269,
     {"IPCP : Layer started.", "IPCP : kerros Started_FIN.", "IPCP : Laag Started_DUT.",
      "IPCP : capa started.", "IPCP: livello avviato."}},
    {257,
     {"Microsoft Dial Up Agapter log opened.", "Microsoft Puhelinverkkosovittimen loki avattu.",
      "Microsoft externe-toegangsadapter is geopend.",
      "Registro del adaptador de acceso telef\xA2nico a redes de Microsoft abierto.",
      "Tipo di server:"}},
    {258,
     {"Microsoft Dial Up Adapter log closed.", "Microsoft Puhelinverkkosovittimen loki suljettu.",
      "Microsoft externe-toegangsadapter is gesloten.",
      "Registro del adaptador de acceso telef\xA2nico a redes de Microsoft cerrado.",
      "Chiusura del dispositivo di Accesso remoto"}},
    {261,
     {"Remote access driver is shutting down.", "Et\x84ohjainta sammutetaan.",
      "Het stuurprogramma voor toegang op afstand is bezig met afsluiten.",
      "Cerrando controlador de acceso remoto.", "Chiusura del dispositivo di Accesso remoto"}},
    {277,
     {"LCP : Layer up.", "LCP : kerros Yl\x94s.", "LCP : Laag omhoog.", "LCP : capa arriba.",
      "LCP: livello su."}},
    {278,
     {"LCP : Layer down.", "LCP : kerros Alas.", "LCP : Laag omlaag.", "LCP : capa abajo.",
      "LCP: livello gi\x97."}},
    {357,
     {"Bytes Received", "Vastaanotettuja tavuja", "Bytes ontvangen", "Bytes recibidos",
      "Byte ricevuti"}},
    {358,
     {"Bytes Transmittted", "Bytes Transmitted", "L\x84hetettyj\x84 tavuja", "Bytes verzonden",
      "Bytes transmitidos", "Byte trasmessi"}},
    {359,
     {"Frames Received", "Kehyksi\x84 vastaanotettu", "Frames ontvangen", "Tramas recibidas",
      "Frame ricevuti"}},
    {360,
     {"Frames Transmitted", "Kehyksi\x84 l\x84hetetty", "Frames verzonden", "Tramas transmitidas",
      "Frame trasmessi"}},
    {377, {"CRC Errors", "CRC-virheit\x84", "CRC-fouten", "Errores de CRC", "Errori CRC"}},
    {378,
     {"Timeout Errors", "Aikakatkaisuvirheit\x84", "Timeoutfouten", "Errores de tiempo de espera",
      "Errori di timeout"}},
    {379,
     {"Alignment Errors", "Kohdistusvirheit\x84", "Uitlijningsfouten", "Errores de alineaci\xA2n",
      "Errori di allineamento"}},
    {380,
     {"Overrun Errors", "Ylivuotovirheit\x84", "Overloopfouten", "Errores de desbordamiento",
      "Errori di sovraccarico"}},
    {381,
     {"Framing Errors", "Kehysvirheit\x84", "Framefouten", "Errores de trama", "Errori di frame"}},
    {382,
     {"Buffer Overrun Errors", "Puskurin ylivuotovirheit\x84", "Fouten door bufferoverloop",
      "Errores de desbordamiento de b\xA3"
      "fer",
      "Sovraccarichi buffer"}},
    {383,
     {"Incomplete Packets", "Ep\x84t\x84ydellisi\x84 paketteja", "Onvolledige pakketen",
      "Paquetes incompletos", "Pacchetti incompleti"}},
    {457,
     {"IPCP : Received and accepted IP address of", "IPCP : Vastaanotettu ja hyv\x84ksytty kohteen",
      "IPCP : IP-adres van C0A80102 ontvangen en geaccepteerd.",
      "IPCP : direcciones IP recibidas y aceptadas de",
      "IPCP: indirizzo IP AC100005 ricevuto e accettato."}},
    {457,
     {"IPCP : Changing IP address from", "IPCP : Vaihdetaan IP-osoite osoitteesta",
      "IPCP : IP-adres wijzigen van", "IPCP : cambiando direcci\xA2n IP de",
      "IPCP: modifica indirizzo IP da"}},
    {457,
     {"IPCP : IP address is", "IPCP : IP-osoite on", "IPCP : IP-adres is",
      "IPCP : la direcci\xA2n IP es", "IPCP: l'indirizzo IP \x8A"}},
};

// Any value other than 1 selects the 98 table; the callers pass only 1 or 2.
const std::vector<ExpectedEntry>& Expected(int dialect)
{
    return dialect == 1 ? kWin95 : kWin98;
}

// Copies the bytes with their explicit length, so high OEM bytes survive and QCOMPARE prints both
// sides on failure.
QByteArray Bytes(std::string_view s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Makes a view without a copy, valid only while the array lives. View(text + " 123") is sound
// because the temporary lasts until the end of the full expression that holds the call.
std::string_view View(const QByteArray& b)
{
    return std::string_view(b.constData(), static_cast<std::size_t>(b.size()));
}

} // namespace

// QTest runs the private slots in declaration order, and each X_data slot supplies the rows its
// slot X fetches.
class TestAdapterLine : public QObject {
    Q_OBJECT
private slots:
    void tablesHoldTheTextsInOrder();
    void recognisesEveryText_data();
    void recognisesEveryText();
    void classify_data();
    void classify();
    void otherDialectsRecogniseNothing();
    void exampleLines();
    void lineTime_data();
    void lineTime();
    void lineTimeCacheAgreesWithLineTime();
    void messageText_data();
    void messageText();
    void decimalValue_data();
    void decimalValue();
    void hexValue_data();
    void hexValue();
};

// Sizes are compared before indexing, so a shorter parser table fails the QCOMPARE instead of
// being read past its end.
void TestAdapterLine::tablesHoldTheTextsInOrder()
{
    for (int dialect : {1, 2}) {
        const std::vector<ExpectedEntry>& expected = Expected(dialect);
        const std::span<const MessageEntry> table = MessageTable(Dialect(dialect));
        QCOMPARE(table.size(), expected.size());
        for (std::size_t row = 0; row < expected.size(); ++row) {
            QCOMPARE(table[row].code, expected[row].code);
            QCOMPARE(table[row].texts.size(), expected[row].texts.size());
            for (std::size_t t = 0; t < expected[row].texts.size(); ++t)
                QCOMPARE(Bytes(table[row].texts[t]), Bytes(expected[row].texts[t]));
        }
    }
    // Dialects without a table, named or merely cast from an int, must give an empty span.
    QVERIFY(MessageTable(Dialect::Other).empty());
    QVERIFY(MessageTable(Dialect(3)).empty());
}

// Row names count rows and texts from 1, matching how a reader counts them in kWin95 and kWin98.
void TestAdapterLine::recognisesEveryText_data()
{
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("code");
    for (int dialect : {1, 2}) {
        const std::vector<ExpectedEntry>& expected = Expected(dialect);
        for (std::size_t row = 0; row < expected.size(); ++row)
            for (std::size_t t = 0; t < expected[row].texts.size(); ++t) {
                // The Italian closing text also stands in the next row; the earlier row wins.
                int code = expected[row].code;
                // The row's own code is already 258 for its closing text; this case changes only
                // the 261 row, where the same text must still give 258.
                if (dialect == 2 && expected[row].texts[t].starts_with("Chiusura"))
                    code = 258;
                QTest::addRow("dialect %d row %zu text %zu", dialect, row + 1, t + 1)
                    << dialect << Bytes(expected[row].texts[t]) << code;
            }
    }
}

// Three checks for each text: the exact text, the text followed by more bytes, and the text
// missing its last byte.
void TestAdapterLine::recognisesEveryText()
{
    QFETCH(int, dialect);
    QFETCH(QByteArray, text);
    QFETCH(int, code);
    QCOMPARE(ClassifyMessage(View(text), Dialect(dialect)), code);
    // A prefix match: whatever follows the text does not matter ...
    QCOMPARE(ClassifyMessage(View(text + " 123"), Dialect(dialect)), code);
    // ... but the whole text must be there.
    if (code != 0)
        QVERIFY(ClassifyMessage(View(text.chopped(1)), Dialect(dialect)) != code);
}

void TestAdapterLine::classify_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("dialect");
    QTest::addColumn<int>("code");
    // A known "IPCP : " opening followed by 5000 bytes that match nothing, to show that a long
    // line still yields 0.
    const QByteArray longLine = "IPCP : " + QByteArray(5000, 'x');
    // clang-format off
    QTest::newRow("95 text in 95")              << QByteArray("Remote access driver log opened.")  << 1 << 1;
    QTest::newRow("95-only text in 98")         << QByteArray("Remote access driver log opened.")  << 2 << 0;
    QTest::newRow("98-only text in 95")         << QByteArray("IPCP : kerros Yl\x94s.")           << 1 << 0;
    QTest::newRow("Italian close in 98")        << QByteArray("Chiusura del dispositivo di Accesso remoto") << 2 << 258;
    QTest::newRow("Italian close in 95")        << QByteArray("Chiusura del dispositivo di Accesso remoto") << 1 << 0;
    QTest::newRow("prefix match")               << QByteArray("IPCP : Layer started. something")   << 1 << 13;
    QTest::newRow("case matters 95")            << QByteArray("ipcp : layer up.")                  << 1 << 0;
    QTest::newRow("case matters 98")            << QByteArray("ipcp : layer up.")                  << 2 << 0;
    QTest::newRow("typo transmitted 95")        << QByteArray("Bytes Transmittted 500")            << 1 << 102;
    QTest::newRow("transmitted 95")             << QByteArray("Bytes Transmitted 500")             << 1 << 102;
    QTest::newRow("typo transmitted 98")        << QByteArray("Bytes Transmittted 500")            << 2 << 358;
    QTest::newRow("transmitted 98")             << QByteArray("Bytes Transmitted 500")             << 2 << 358;
    QTest::newRow("packet dump")                << QByteArray("Data 00 ff 03 c0 21")               << 2 << 0;
    QTest::newRow("address 95")                 << QByteArray("IPCP : IP address is C0A80101.")    << 1 << 203;
    QTest::newRow("address 98")                 << QByteArray("IPCP : IP address is C0A80101.")    << 2 << 457;
    QTest::newRow("Dutch other address")        << QByteArray("IPCP : IP-adres van C0A80103 ontvangen en geaccepteerd.") << 2 << 0;
    QTest::newRow("Italian other address")      << QByteArray("IPCP: indirizzo IP AC100006 ricevuto e accettato.") << 2 << 0;
    QTest::newRow("Spanish overrun")            << QByteArray("Errores de desbordamiento 3")       << 2 << 380;
    QTest::newRow("Spanish buffer overrun")     << QByteArray("Errores de desbordamiento de b\xA3" "fer 3") << 2 << 382;
    // A partial buffer-overrun text still contains the whole overrun text, so the shorter entry
    // matches.
    QTest::newRow("Spanish near buffer")        << QByteArray("Errores de desbordamiento de b")    << 2 << 380;
    QTest::newRow("buffer overrun not overrun") << QByteArray("Buffer Overrun Errors 3")           << 1 << 126;
    QTest::newRow("part of a text")             << QByteArray("IPCP : Layer")                      << 1 << 0;
    // Only the OEM byte 0x94 matches. The same letter in UTF-8 or Latin-1 is a different byte
    // sequence and gives 0.
    QTest::newRow("UTF-8 umlaut")               << QByteArray("IPCP : kerros Yl\xC3\xB6s.")       << 2 << 0;
    QTest::newRow("Latin-1 umlaut")             << QByteArray("IPCP : kerros Yl\xF6s.")           << 2 << 0;
    QTest::newRow("leading blank")              << QByteArray(" CRC Errors 0")                     << 1 << 0;
    QTest::newRow("empty 95")                   << QByteArray()                                    << 1 << 0;
    QTest::newRow("empty 98")                   << QByteArray()                                    << 2 << 0;
    QTest::newRow("shorter than seven bytes")   << QByteArray("IPCP :")                            << 1 << 0;
    // Only the case of the byte after "IPCP : " differs from the 95 text for code 11, and that
    // alone must make it unknown.
    QTest::newRow("seventh byte differs")       << QByteArray("IPCP : layer up.")                  << 1 << 0;
    QTest::newRow("long unknown 95")            << longLine                                        << 1 << 0;
    QTest::newRow("long unknown 98")            << longLine                                        << 2 << 0;
    // A text that opens with high bytes must be rejected without error.
    QTest::newRow("high byte first")            << QByteArray("\xFF\x84 Errors")                   << 2 << 0;
    // clang-format on
}

void TestAdapterLine::classify()
{
    QFETCH(QByteArray, message);
    QFETCH(int, dialect);
    QFETCH(int, code);
    QCOMPARE(ClassifyMessage(View(message), Dialect(dialect)), code);
}

// The cast values include negatives and one equal to a message code; every known text must still
// give 0.
void TestAdapterLine::otherDialectsRecogniseNothing()
{
    for (int dialect : {0, 3, -1, 258})
        for (const auto* table : {&kWin95, &kWin98})
            for (const ExpectedEntry& entry : *table)
                for (std::string_view text : entry.texts)
                    QCOMPARE(ClassifyMessage(text, Dialect(dialect)), 0);
}

// Whole lines as the adapter writes them, passed through MessageText before classification, as the
// update does.
void TestAdapterLine::exampleLines()
{
    const std::string_view opened = "12-16-1998 10:14:40.33 - Remote access driver log opened.";
    QCOMPARE(LineTime(opened), MakeDateTime(1998, 12, 16, 10, 14, 40));
    QCOMPARE(Bytes(MessageText(opened)), QByteArray("Remote access driver log opened."));
    QCOMPARE(ClassifyMessage(MessageText(opened), Dialect::Windows95), 1);
    QCOMPARE(ClassifyMessage(MessageText(opened), Dialect::Windows98), 0);

    const std::string_view address = "12-16-1998 10:14:41.02 - IPCP : IP address is C0A80101.";
    QCOMPARE(ClassifyMessage(MessageText(address), Dialect::Windows95), 203);
    QCOMPARE(ClassifyMessage(MessageText(address), Dialect::Windows98), 457);
    // HexValue reads the last word C0A80101 as a 32-bit signed value: 0xC0A80101 is 3232235777,
    // and 3232235777 minus 4294967296 gives -1062731519.
    QCOMPARE(HexValue(address), -1062731519);

    // The time stamp's digits are not the counter's.
    const std::string_view counter = "12-16-1998 10:44:02.70 - Bytes Received 123456";
    QCOMPARE(ClassifyMessage(MessageText(counter), Dialect::Windows95), 101);
    // The last run of digits is taken, so the stamp's 1998 or 44 never stands in for the counter.
    QCOMPARE(DecimalValue(counter), 123456);

    // The fixed addresses of the Dutch and Italian texts are what the table matches.
    QCOMPARE(ClassifyMessage(kDutchAcceptedText, Dialect::Windows98), 457);
    QCOMPARE(ClassifyMessage(kItalianAcceptedText, Dialect::Windows98), 457);
    QVERIFY(kDutchAcceptedText.find(kDutchAcceptedAddress) != std::string_view::npos);
    QVERIFY(kItalianAcceptedText.find(kItalianAcceptedAddress) != std::string_view::npos);
}

// The rows show that the fields are read from fixed positions whatever the separators are, and
// that values out of range roll over: month 13 of 1998 becomes January 1999, and second 60 at
// 23:59 on the last day of the year becomes the next year. A leading blank in a field is accepted
// but a trailing one is not. Fewer than 19 bytes, a letter, a sign or year 0000 gives no time.
void TestAdapterLine::lineTime_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("time"); // empty: the line has no usable time
    // clang-format off
    QTest::newRow("example")          << QByteArray("12-16-1998 10:14:40.33 - Remote access driver log opened.") << "1998-12-16 10:14:40";
    QTest::newRow("exactly 19 chars") << QByteArray("02-29-2000 23:59:59")    << "2000-02-29 23:59:59";
    QTest::newRow("separators unread")<< QByteArray("01x02x2003x04x05x06xxx") << "2003-01-02 04:05:06";
    QTest::newRow("month 13")         << QByteArray("13-16-1998 10:14:40.33") << "1999-01-16 10:14:40";
    QTest::newRow("hour 24")          << QByteArray("12-16-1998 24:00:00.00") << "1998-12-17 00:00:00";
    QTest::newRow("all roll over")    << QByteArray("12-31-1998 23:59:60.00") << "1999-01-01 00:00:00";
    QTest::newRow("day 30 february")  << QByteArray("02-30-1999 00:00:00.00") << "1999-03-02 00:00:00";
    QTest::newRow("month 00")         << QByteArray("00-15-1999 00:00:00.00") << "1998-12-15 00:00:00";
    QTest::newRow("leading blank")    << QByteArray(" 5-16-1998  1:02: 3.00") << "1998-05-16 01:02:03";
    QTest::newRow("18 chars")         << QByteArray("12-16-1998 10:14:4")     << "";
    QTest::newRow("empty")            << QByteArray()                         << "";
    QTest::newRow("letter in month")  << QByteArray("1a-16-1998 10:14:40.33") << "";
    QTest::newRow("letter in year")   << QByteArray("12-16-199x 10:14:40.33") << "";
    QTest::newRow("letter in second") << QByteArray("12-16-1998 10:14:4O.33") << "";
    QTest::newRow("blank field")      << QByteArray("12-  -1998 10:14:40.33") << "";
    QTest::newRow("trailing blank")   << QByteArray("12-16-1998 10:5 :40.33") << "";
    QTest::newRow("sign")             << QByteArray("-1-16-1998 10:14:40.33") << "";
    QTest::newRow("packet dump line") << QByteArray("Data 00 ff 03 c0 21")    << "";
    QTest::newRow("year 0000")        << QByteArray("12-16-0000 10:14:40.33") << "";
    // clang-format on
}

// Compared through FormatIsoDateTime, so only whole seconds count; the hundredths in the rows are
// not checked here.
void TestAdapterLine::lineTime()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, time);
    const std::optional<DateTime> t = LineTime(View(line));
    if (time.isEmpty()) {
        QVERIFY(!t);
        return;
    }
    QVERIFY(t);
    QCOMPARE(QString::fromStdString(FormatIsoDateTime(*t)), time);
}

// Line after line, as the update reads them: repeated stamps, stamps that differ in one byte or
// only in the hundredths, unusable stamps repeated, rollovers and days before 1899.
void TestAdapterLine::lineTimeCacheAgreesWithLineTime()
{
    // The order matters, because the cache's result for a line may rest on the line before it.
    const char* const lines[] = {
        "12-16-1998 10:14:40.33 - Remote access driver log opened.",
        "12-16-1998 10:14:40.33 - IPCP : Layer up.",
        "12-16-1998 10:14:40.99 - the same second",
        "12-16-1998 10:14:41.00",
        "12-16-1998 10:14:4O.33 - letter in second",
        "12-16-1998 10:14:4O.33 - letter in second again",
        "12-16-1998 10:14:41.00",
        "12-16-1998 10:14:4",
        "12-16-1998 24:00:00.00",
        "12-16-1998 24:00:00.00",
        "12-17-1998 00:00:00.00",
        "12-31-1998 23:59:60.00",
        "12-31-1998 23:59:60.00",
        "12-29-1899 23:59:59.00",
        "12-29-1899 23:59:59.00",
        "12-29-1899 12:00:00.00",
        "12-30-1899 00:00:01.00",
        "02-30-1999 00:00:00.00",
        " 5-16-1998  1:02: 3.00",
        " 5-16-1998  1:02: 3.00",
        "05-16-1998 01:02:03.00",
    };
    // One cache for the whole run, so every Get after the first may take a cached path; each
    // result is held against the uncached LineTime.
    LineTimeCache cache;
    for (const char* line : lines) {
        // Get reports success through its return value and writes the day count through this
        // reference.
        double dayCount = 0;
        const bool got = cache.Get(line, dayCount);
        const std::optional<DateTime> time = LineTime(line);
        QVERIFY2(got == time.has_value(), line);
        if (got)
            QVERIFY2(std::bit_cast<std::uint64_t>(dayCount) ==
                         std::bit_cast<std::uint64_t>(ToDayCount(*time)),
                     line);
    }
}

// The message starts after the first dash at 1-based position 24 or later and is trimmed of blanks
// on both sides. Without such a dash the whole line is trimmed; "dash at 23 only" and "short line"
// show the dash that comes too early being ignored.
void TestAdapterLine::messageText_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("message");
    // clang-format off
    QTest::newRow("trailing blanks")    << QByteArray("12-16-1998 10:14:40.33 - Bytes Received 5   ") << QByteArray("Bytes Received 5");
    QTest::newRow("dashes in message")  << QByteArray("12-16-1998 10:14:40.33 - CRC-virheit\x84 0")  << QByteArray("CRC-virheit\x84 0");
    QTest::newRow("usual line")         << QByteArray("12-16-1998 10:14:40.33 - LCP : Layer up.")     << QByteArray("LCP : Layer up.");
    QTest::newRow("two blanks after")   << QByteArray("12-16-1998 10:14:40.33 -  X ")                << QByteArray("X");
    QTest::newRow("dash at 24")         << QByteArray("12-16-1998 10:14:40.33 -X")                   << QByteArray("X");
    QTest::newRow("dash at 23 only")    << QByteArray("12-16-1998 10:14:40.33-  X")                  << QByteArray("12-16-1998 10:14:40.33-  X");
    QTest::newRow("dash far on")        << QByteArray("12-16-1998 10:14:40.33   abc - def")          << QByteArray("def");
    QTest::newRow("no dash")            << QByteArray("  12-16-1998 10:14:40.33 no dash here  ")     << QByteArray("12-16-1998 10:14:40.33 no dash here");
    QTest::newRow("nothing after dash") << QByteArray("12-16-1998 10:14:40.33 -   ")                 << QByteArray();
    QTest::newRow("short line")         << QByteArray("  Frames - Received  ")                       << QByteArray("Frames - Received");
    QTest::newRow("blanks only")        << QByteArray("     ")                                       << QByteArray();
    QTest::newRow("empty")              << QByteArray()                                              << QByteArray();
    // clang-format on
}

// MessageText returns a view, so it is copied into a QByteArray for the comparison.
void TestAdapterLine::messageText()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, message);
    QCOMPARE(Bytes(MessageText(View(line))), message);
}

// The last run of digits is the value, with any sign ignored. A value above 2147483647 gives 0
// rather than a wrapped number, however many digits it has, while leading zeros beyond ten digits
// are still accepted.
void TestAdapterLine::decimalValue_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("value");
    // clang-format off
    QTest::newRow("counter")            << QByteArray("Bytes Received 123456")         << 123456;
    QTest::newRow("zero")               << QByteArray("CRC Errors 0")                  << 0;
    QTest::newRow("trailing blanks")    << QByteArray("Bytes Received 12345   ")       << 12345;
    QTest::newRow("trailing text")      << QByteArray("Bytes Received 77 bytes.")      << 77;
    QTest::newRow("last number counts") << QByteArray("a 12 b 34 .")                   << 34;
    QTest::newRow("no digit")           << QByteArray("Frames Received")               << 0;
    QTest::newRow("empty")              << QByteArray()                                << 0;
    QTest::newRow("largest")            << QByteArray("Bytes Received 2147483647")     << std::numeric_limits<int>::max();
    QTest::newRow("one too big")        << QByteArray("Bytes Received 2147483648")     << 0;
    QTest::newRow("too big")            << QByteArray("Bytes Received 99999999999")    << 0;
    QTest::newRow("wraps 32 bits")      << QByteArray("Bytes Received 4294967297")     << 0;
    QTest::newRow("wraps 64 bits")      << QByteArray("1" + QByteArray(30, '0'))        << 0;
    QTest::newRow("leading zeros")      << QByteArray("Bytes Received 000000000000042") << 42;
    QTest::newRow("no sign")            << QByteArray("Value -5")                      << 5;
    QTest::newRow("whole line digits")  << QByteArray("987")                           << 987;
    // clang-format on
}

// Each line is passed whole; the counter rows rely on DecimalValue finding the last number itself.
void TestAdapterLine::decimalValue()
{
    QFETCH(QByteArray, line);
    QFETCH(int, value);
    QCOMPARE(DecimalValue(View(line)), value);
}

// The last blank-separated word is read, with at most one trailing point, as up to eight
// significant hexadecimal digits after any leading zeros. The result is taken as a 32-bit two's
// complement, so 80000000 gives the smallest int. Nine significant digits, a non-hexadecimal
// letter, a 0x prefix, a sign or two points give 0.
void TestAdapterLine::hexValue_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("value");
    // clang-format off
    QTest::newRow("address with point") << QByteArray("IPCP : IP address is C0A80101.")  << -1062731519;
    QTest::newRow("address")            << QByteArray("IPCP : IP address is C0A80101")   << -1062731519;
    QTest::newRow("lower case")         << QByteArray("IPCP : IP address is c0a80101.")  << -1062731519;
    QTest::newRow("largest positive")   << QByteArray("x 7FFFFFFF")                      << std::numeric_limits<int>::max();
    QTest::newRow("smallest negative")  << QByteArray("x 80000000")                      << std::numeric_limits<int>::min();
    QTest::newRow("all ones")           << QByteArray("x FFFFFFFF.")                     << -1;
    QTest::newRow("short word")         << QByteArray("x A")                             << 10;
    // With no blank in the line, the whole line is the word.
    QTest::newRow("no blank")           << QByteArray("0A000001.")                       << 0x0A000001;
    QTest::newRow("leading zeros")      << QByteArray("x 00000000C0A80101")              << -1062731519;
    QTest::newRow("nine digits")        << QByteArray("x 1C0A80101")                     << 0;
    QTest::newRow("zero")               << QByteArray("x 00000000000")                   << 0;
    QTest::newRow("not hexadecimal")    << QByteArray("x G0A80101.")                     << 0;
    QTest::newRow("two points")         << QByteArray("x C0A80101..")                    << 0;
    QTest::newRow("ends with blank")    << QByteArray("IPCP : IP address is ")           << 0;
    QTest::newRow("blank then point")   << QByteArray("IPCP : IP address is .")          << 0;
    QTest::newRow("point only")         << QByteArray(".")                               << 0;
    QTest::newRow("empty")              << QByteArray()                                  << 0;
    QTest::newRow("C prefix")           << QByteArray("x 0xC0A80101")                    << 0;
    QTest::newRow("sign")               << QByteArray("x -1")                            << 0;
    // clang-format on
}

// Every bad case in the rows expects 0, so a real address of 00000000 cannot be told apart from a
// rejected one.
void TestAdapterLine::hexValue()
{
    QFETCH(QByteArray, line);
    QFETCH(int, value);
    QCOMPARE(HexValue(View(line)), value);
}

// Runs the tests without a GUI application. The moc output is included because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestAdapterLine)
#include "test_adapterline.moc"
