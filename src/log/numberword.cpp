/*
 * Maps a name to one blank-free word of a state file and back; UnescapedWord accepts a word only
 * when escaping its result gives that same word, so each name has exactly one spelling.
 */
#include "log/numberword.h"

namespace dialtally {

std::string EscapedWord(std::string_view name)
{
    if (name.empty())
        return "-";
    static const char kDigits[] = "0123456789ABCDEF";
    std::string word;
    for (const unsigned char c : name) {
        // A '-' is escaped only when it is the whole name, which keeps it apart from the empty
        // name's "-"; "a-b" stays as it is.
        if (c <= ' ' || c == '%' || c > '~' || (c == '-' && name.size() == 1)) {
            word += '%';
            word += kDigits[c >> 4];
            word += kDigits[c & 15];
        } else {
            word += static_cast<char>(c);
        }
    }
    return word;
}

std::optional<std::string> UnescapedWord(std::string_view word)
{
    if (word == "-")
        return std::string();
    if (word.empty())
        return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c <= ' ' || c > '~')
            return std::nullopt;
        if (c != '%') {
            name += static_cast<char>(c);
            continue;
        }
        unsigned value = 0;
        // Two characters must follow '%', so "%4" at the end is refused. Base-16 from_chars also
        // reads "%2d", and the re-escape check below then refuses it because EscapedWord writes
        // "%2D".
        if (i + 2 >= word.size())
            return std::nullopt;
        const auto [end, ec] = std::from_chars(word.data() + i + 1, word.data() + i + 3, value, 16);
        if (ec != std::errc() || end != word.data() + i + 3)
            return std::nullopt;
        name += static_cast<char>(value);
        i += 2;
    }
    // One spelling per name, so that a word read back compares as written.
    if (EscapedWord(name) != word)
        return std::nullopt;
    return name;
}

} // namespace dialtally
