#include "package/ShortNames.h"

#include "package/EntryName.h"

#include <algorithm>
#include <string_view>

namespace zpack {

namespace {

// Characters a long name may hold and a short one may not: Windows writes them as "_".
constexpr std::string_view kNotInShortNames = "+,;=[]";
constexpr std::size_t kBase = 8;
constexpr std::size_t kExtension = 3;
// The most digits of a short name's number that still leave a character of the base.
constexpr std::size_t kMaxNumberDigits = kBase - 2;
constexpr std::size_t kHashDigits = 4;

bool Extended(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// key (CP866, upper case) is a name Windows could keep as its own short name: one dot at most,
// not leading, one to eight characters before it and at most three after it, no space and
// nothing Windows writes as "_"; ASCII only when extended is false.
bool FitsShortName(const std::string& key, bool extended)
{
    const std::size_t dot = key.find('.');
    if (dot == 0 || (dot != std::string::npos && key.find('.', dot + 1) != std::string::npos))
        return false;
    const std::size_t base = std::min(dot, key.size());
    if (base > kBase || (dot != std::string::npos && key.size() - dot - 1 > kExtension))
        return false;
    return std::none_of(key.begin(), key.end(), [extended](char c) {
        return c == ' ' || kNotInShortNames.find(c) != std::string_view::npos || (!extended && Extended(c));
    });
}

// The part of a long name as Windows shortens it: no spaces or dots, "_" in place of what a
// short name may not hold, and of what is not ASCII when ascii is set.
std::string Cleaned(std::string_view part, bool ascii)
{
    std::string cleaned;
    for (const char c : part) {
        if (c == ' ' || c == '.')
            continue;
        cleaned += kNotInShortNames.find(c) != std::string_view::npos || (ascii && Extended(c)) ? '_' : c;
    }
    return cleaned;
}

// "~<digits>EXT.BASE" for a short name with a number of that many digits, "#EXT.BA" for one
// with a hash after the first two characters of the base.
std::string NumberKey(std::size_t digits, const std::string& extension, const std::string& base)
{
    return "~" + std::to_string(digits) + extension + "." + base;
}

std::string HashKey(const std::string& extension, const std::string& base)
{
    return "#" + extension + "." + base;
}

} // namespace

std::vector<std::string> LongNameKeys(const std::string& name)
{
    const std::string key = WindowsNameKey(name);
    // NTFS keeps a name of extended characters as its own short name only when told to.
    if (FitsShortName(key, false))
        return {};
    std::string_view rest(key);
    rest.remove_prefix(std::min(rest.find_first_not_of('.'), rest.size()));
    const std::size_t dot = rest.rfind('.');
    const std::string_view base = rest.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    std::vector<std::string> keys;
    for (const bool ascii : {false, true}) {
        const std::string shortBase = Cleaned(base, ascii);
        const std::string shortExtension = Cleaned(extension, ascii).substr(0, kExtension);
        if (shortBase.empty() || (ascii && shortBase == Cleaned(base, false) &&
                                  shortExtension == Cleaned(extension, false).substr(0, kExtension)))
            continue;
        for (std::size_t digits = 1; digits <= kMaxNumberDigits; ++digits)
            keys.push_back(NumberKey(digits, shortExtension, shortBase.substr(0, kBase - 1 - digits)));
        keys.push_back(HashKey(shortExtension, shortBase.substr(0, 2)));
    }
    return keys;
}

std::vector<std::string> ShortNameKeys(const std::string& name)
{
    const std::string key = WindowsNameKey(name);
    if (!FitsShortName(key, true))
        return {};
    const std::size_t dot = key.find('.');
    const std::string base = key.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : key.substr(dot + 1);
    const std::size_t tilde = base.rfind('~');
    if (tilde == std::string::npos || tilde == 0 || tilde + 1 == base.size() || base[tilde + 1] == '0')
        return {};
    const std::string prefix = base.substr(0, tilde);
    const std::string number = base.substr(tilde + 1);
    if (number.find_first_not_of("0123456789") != std::string::npos)
        return {};
    std::vector<std::string> keys{NumberKey(number.size(), extension, prefix)};
    if (prefix.size() > kHashDigits && prefix.size() <= kHashDigits + 2 &&
        prefix.find_first_not_of("0123456789ABCDEF", prefix.size() - kHashDigits) == std::string::npos)
        keys.push_back(HashKey(extension, prefix.substr(0, prefix.size() - kHashDigits)));
    return keys;
}

} // namespace zpack
