#pragma once

#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace dialtally {

// Reads the next blank-separated word of a journal or state file as a whole number; false when
// there is none or it is not entirely a number of the type.
template <typename Number> bool ReadNumber(std::istringstream& in, Number& number)
{
    std::string word;
    if (!(in >> word))
        return false;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), number);
    return ec == std::errc() && end == word.data() + word.size();
}

// A name (a link, a NetworkManager connection) as one blank-free word of a state file: blanks,
// control bytes, '%' and bytes above 126 as %XX, the empty name as "-" (and "-" itself as %2D).
std::string EscapedWord(std::string_view name);
// The name back; empty for a word that EscapedWord does not write.
std::optional<std::string> UnescapedWord(std::string_view word);

} // namespace dialtally
