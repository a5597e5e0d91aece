// What the interface source reads from outside: the kernel's link messages (a datagram of
// netlink messages), sysfs attribute files, and the names of links as the position file and the
// ledger keep them. Nothing may crash or read past its bytes; what reads back is what was written.

#include "fuzzsupport.h"
#include "log/ledger.h"
#include "log/numberword.h"
#include "platform/netdev.h"
#include "platform/netlink.h"

#include <algorithm>
#include <charconv>
#include <string>

using namespace dialtally;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const std::uint8_t what = input.Take<std::uint8_t>();
    const std::string_view bytes = input.Rest();
    switch (what % 4) {
    case 0:
        for (const LinkMessage& message : ParseLinkMessages(bytes)) {
            FUZZ_CHECK(message.name.find('\0') == std::string::npos);
            FUZZ_CHECK(message.name.size() < bytes.size());
        }
        break;
    case 1:
        if (const auto value = ParseCounterText(bytes)) {
            std::string_view digits = bytes;
            if (digits.ends_with('\n'))
                digits.remove_suffix(1);
            std::uint64_t again = 0;
            FUZZ_CHECK(std::from_chars(digits.data(), digits.data() + digits.size(), again).ptr ==
                       digits.data() + digits.size());
            FUZZ_CHECK(again == *value);
        }
        if (const auto word = ParseStateWord(bytes))
            FUZZ_CHECK(!word->empty() && word->find('\n') == std::string::npos);
        break;
    case 2: {
        const std::string name(bytes);
        const std::string word = EscapedWord(name);
        FUZZ_CHECK(
            std::none_of(word.begin(), word.end(), [](char c) { return c <= ' ' || c > '~'; }));
        FUZZ_CHECK(UnescapedWord(word) == name);
        if (const auto read = UnescapedWord(bytes))
            FUZZ_CHECK(EscapedWord(*read) == bytes);
        break;
    }
    default:
        // A ledger line of a link reads back as it was written.
        if (const auto entry = ParseLedgerLine(bytes)) {
            std::string_view read = bytes;
            while (!read.empty() && (read.back() == '\r' || read.back() == '\n'))
                read.remove_suffix(1);
            std::string written = LedgerLine(*entry);
            written.pop_back();
            FUZZ_CHECK(written == read);
        }
        break;
    }
    return 0;
}
