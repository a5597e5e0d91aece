#include "control/help.h"

#include "platform/files.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <utility>

namespace dialtally {
namespace {

const QString kHelpFileName = QStringLiteral("DTALLY.HLP");

// The help file may come from anywhere the program's install lets it, so it is read the way an
// outside file is: every search below moves forward from where the last one stopped, and a tag
// that is never closed ends the scan instead of being looked for again from every later start.

bool StartsAt(const QString& text, qsizetype at, QLatin1StringView word)
{
    return QStringView(text).mid(at).startsWith(word, Qt::CaseInsensitive);
}

qsizetype SkipSpaces(const QString& text, qsizetype at)
{
    while (at < text.size() && text[at].isSpace())
        ++at;
    return at;
}

// The closing tag "</name>" (blanks allowed before the '>') at or after from: the position of
// its '<' and the position after it; none when the text holds no such tag after from.
std::optional<std::pair<qsizetype, qsizetype>> FindClosingTag(const QString& text, qsizetype from,
                                                              QLatin1StringView name)
{
    const QString tag = QLatin1String("</") + name;
    for (qsizetype at = text.indexOf(tag, from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(tag, at + tag.size(), Qt::CaseInsensitive)) {
        const qsizetype end = SkipSpaces(text, at + tag.size());
        if (end < text.size() && text[end] == QLatin1Char('>'))
            return std::pair{at, end + 1};
    }
    return std::nullopt;
}

// The anchor of a topic's heading, <a name="210"></a>, at at: its context number and the
// position after it.
std::optional<std::pair<std::int32_t, qsizetype>> AnchorAt(const QString& text, qsizetype at)
{
    if (!StartsAt(text, at, QLatin1String("<a")))
        return std::nullopt;
    qsizetype p = SkipSpaces(text, at + 2);
    if (p == at + 2 || !StartsAt(text, p, QLatin1String("name=\"")))
        return std::nullopt;
    const qsizetype digits = p += 6;
    while (p < text.size() && p - digits <= 9 && text[p] >= QLatin1Char('0') &&
           text[p] <= QLatin1Char('9'))
        ++p;
    if (p == digits || p - digits > 9 || p >= text.size() || text[p] != QLatin1Char('"'))
        return std::nullopt;
    const std::int32_t context = QStringView(text).mid(digits, p - digits).toInt();
    p = SkipSpaces(text, p + 1);
    if (p >= text.size() || text[p] != QLatin1Char('>'))
        return std::nullopt;
    p = SkipSpaces(text, p + 1);
    if (!StartsAt(text, p, QLatin1String("</a>")))
        return std::nullopt;
    return std::pair{context, p + 4};
}

struct Heading {
    qsizetype begin;      // its "<h1"
    std::int32_t context; // of its anchor
    qsizetype titleBegin; // after the anchor
    qsizetype titleEnd;   // at its "</h1>"
    qsizetype end;        // after its "</h1>"
};

std::vector<Heading> FindHeadings(const QString& html)
{
    const QLatin1StringView open("<h1");
    std::vector<Heading> headings;
    // The first '>' after the latest "<h1": a run of "<h1" without their '>' shares it.
    qsizetype tagEnd = -1;
    qsizetype from = 0;
    for (qsizetype at; (at = html.indexOf(open, from, Qt::CaseInsensitive)) >= 0;) {
        from = at + open.size();
        if (from < html.size() && html[from] != QLatin1Char('>') && !html[from].isSpace())
            continue; // <h10>, <h1x>: some other tag
        if (tagEnd < from)
            tagEnd = html.indexOf(QLatin1Char('>'), from);
        if (tagEnd < 0)
            break;
        const auto anchor = AnchorAt(html, SkipSpaces(html, tagEnd + 1));
        if (!anchor)
            continue;
        const auto close = FindClosingTag(html, anchor->second, QLatin1String("h1"));
        if (!close)
            break; // no heading from here on is ever closed
        headings.push_back({at, anchor->first, anchor->second, close->first, close->second});
        from = close->second;
    }
    return headings;
}

// The contents of the head's first <style> element.
QString StyleOf(const QString& html, qsizetype headEnd)
{
    const qsizetype open = html.indexOf(QLatin1String("<style"), 0, Qt::CaseInsensitive);
    if (open < 0 || open >= headEnd)
        return {};
    const qsizetype tagEnd = html.indexOf(QLatin1Char('>'), open);
    if (tagEnd < 0 || tagEnd >= headEnd)
        return {};
    const auto close = FindClosingTag(html, tagEnd + 1, QLatin1String("style"));
    if (!close || close->second > headEnd)
        return {};
    return html.mid(tagEnd + 1, close->first - tagEnd - 1);
}

QString PlainText(QStringView html)
{
    QString text;
    text.reserve(html.size());
    for (qsizetype at = 0; at < html.size();) {
        if (html[at] != QLatin1Char('<')) {
            text += html[at++];
            continue;
        }
        const qsizetype end = html.indexOf(QLatin1Char('>'), at);
        if (end < 0) {
            text += html.mid(at);
            break;
        }
        at = end + 1;
    }
    return text.replace(QLatin1String("&amp;"), QLatin1String("&")).simplified();
}

template <typename T> std::optional<T> Refuse(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

std::optional<QByteArray> ReadLimited(const QString& path, qsizetype largest, QString* error)
{
    std::string bytes;
    switch (ReadRegularFile(QFile::encodeName(path).toStdString(),
                            static_cast<std::size_t>(largest), bytes)) {
    case ReadFileResult::Read:
        return QByteArray::fromStdString(bytes);
    case ReadFileResult::CannotOpen:
        return Refuse<QByteArray>(error, qt_error_string(errno));
    case ReadFileResult::NotRegular:
        return Refuse<QByteArray>(error, QStringLiteral("Not a regular file"));
    case ReadFileResult::TooLarge:
        break;
    }
    return Refuse<QByteArray>(error, QStringLiteral("Larger than %1 kB").arg(largest / 1024));
}

} // namespace

const HelpTopic* HelpFile::Find(std::int32_t context) const
{
    for (const HelpTopic& topic : topics) {
        if (topic.context == context)
            return &topic;
    }
    return nullptr;
}

HelpFile ParseHelpText(const QString& html)
{
    const std::vector<Heading> headings = FindHeadings(html);
    HelpFile file;
    file.style = StyleOf(html, headings.empty() ? html.size() : headings.front().begin);
    const auto bodyEnd =
        FindClosingTag(html, headings.empty() ? 0 : headings.back().end, QLatin1String("body"));
    const qsizetype end = bodyEnd ? bodyEnd->first : html.size();
    for (std::size_t i = 0; i < headings.size(); ++i) {
        const Heading& h = headings[i];
        const qsizetype next = i + 1 < headings.size() ? headings[i + 1].begin : end;
        file.topics.push_back(
            {h.context, PlainText(QStringView(html).mid(h.titleBegin, h.titleEnd - h.titleBegin)),
             html.mid(h.begin, std::max<qsizetype>(next - h.begin, 0))});
    }
    return file;
}

std::optional<HelpFile> ReadHelpFile(const QString& path, QString* error)
{
    const std::optional<QByteArray> bytes = ReadLimited(path, kLargestHelpFile, error);
    if (!bytes)
        return std::nullopt;
    return ParseHelpText(QString::fromUtf8(*bytes));
}

std::optional<QByteArray> ReadHelpResource(const QString& helpFolder, const QUrl& name,
                                           QString* error)
{
    const QString folder = QFileInfo(helpFolder).canonicalFilePath();
    const QUrl url =
        QUrl::fromLocalFile(QDir(helpFolder).absolutePath() + QLatin1Char('/')).resolved(name);
    if (folder.isEmpty() || !url.isLocalFile())
        return Refuse<QByteArray>(error, QStringLiteral("Not a file of the help's folder"));
    // Links are followed to where they lead, and that is what must lie inside the folder.
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (file.isEmpty())
        return Refuse<QByteArray>(error, qt_error_string(ENOENT));
    const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!file.startsWith(inside))
        return Refuse<QByteArray>(error, QStringLiteral("Not a file of the help's folder"));
    return ReadLimited(file, kLargestHelpResource, error);
}

QString HelpFilePath(const QString& folder)
{
    if (folder.trimmed().endsWith(QLatin1Char('/')))
        return folder + kHelpFileName;
    return folder + QLatin1Char('/') + kHelpFileName;
}

QString ShippedHelpFolder()
{
    const QString shipped = ShippedFile(kHelpFileName);
    return shipped.isEmpty() ? ExecutableFolder() : QFileInfo(shipped).absolutePath();
}

void ProgramHelp::InitHelp(HelpViewer* viewer, const QString& folder)
{
    m_viewer = viewer;
    m_helpFile = HelpFilePath(folder);
}

long ProgramHelp::ShowHelpTopic(std::int32_t context)
{
    return m_viewer ? m_viewer->ShowContext(m_helpFile, context) : 0;
}

long ProgramHelp::CloseHelp()
{
    return m_viewer ? m_viewer->Quit() : 0;
}

} // namespace dialtally
