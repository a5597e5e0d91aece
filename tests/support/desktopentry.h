/*
 * Splits a desktop entry's Exec value into argument words as a session manager would, and fetches
 * the word after an option. The value's backslash escapes go first, then quotes, unquoted spaces
 * and "%%".
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace dialtally {

// The words of a desktop entry's Exec value as the session manager splits them: the value's own
// escapes first, then the quoting of the Exec key, "%%" standing for "%".
inline QStringList ExecWords(const QByteArray& entry)
{
    QString value;
    // The last Exec line wins; with none, no words come back.
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            value = QString::fromUtf8(line.mid(5));
    }
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        // Backslash-n becomes a newline; any other escaped character stands for itself.
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
            unescaped += value[i] == 'n' ? QChar('\n') : value[i];
        } else {
            unescaped += value[i];
        }
    }
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            word += unescaped[++i];
        } else if (c == '"') {
            quoted = !quoted;
            // A pair of quotes makes a word even when it is empty; the text "a b" c gives the two
            // words a b and c.
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            word += c;
            ++i;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

inline QString OptionValue(const QStringList& words, const QString& option)
{
    const int at = words.indexOf(option);
    // Gives "(missing)" when the option is absent or is the last word.
    return at >= 0 && at + 1 < words.size() ? words[at + 1] : QStringLiteral("(missing)");
}

} // namespace dialtally
