#include "package/PackageCheckNames.h"

#include "package/EntryName.h"
#include "package/ShortNames.h"
#include "platform/CodePage.h"
#include "zip/ZipConsts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <utility>

namespace zpack {

namespace {

std::string Hex8(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// A name stored in UTF-8 without bit 11 (as Info-ZIP's zip does on a UTF-8 system): valid
// UTF-8 that is not ASCII, and in CP866 shows pseudographics (the lead bytes of two-byte
// sequences, 0xC2-0xDF, and the continuation bytes 0xB0-0xBF are box-drawing characters
// there), which no Russian file name holds.
bool GarbledUtf8(const TEntryFacts& facts)
{
    if (facts.Utf8Flag)
        return false;
    bool multiByte = false;
    bool pseudographics = false;
    for (std::size_t i = 0; i < facts.RawName.size();) {
        const std::size_t start = i;
        if (NextCodePoint(facts.RawName, i) < 0)
            return false;
        multiByte = multiByte || i - start > 1;
        for (std::size_t k = start; k < i; ++k) {
            const auto byte = static_cast<unsigned char>(facts.RawName[k]);
            pseudographics = pseudographics || (byte >= 0xB0 && byte <= 0xDF);
        }
    }
    return multiByte && pseudographics;
}

// Windows-1251, the ANSI code page of a Russian Windows, from 0x80 to 0xBF (0xC0-0xFF are
// А-я in order); 0x98 is no character.
constexpr std::array<char16_t, 64> kAnsiHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

std::string FromAnsi(const std::string& raw)
{
    std::string text;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        AppendUtf8(text, byte < 0x80 ? byte : byte < 0xC0 ? kAnsiHigh[byte - 0x80] : 0x0410 + (byte - 0xC0));
    }
    return text;
}

// The Windows builds of 7-Zip and unzip read a name without bit 11 in the OEM code page only
// when its header was made on MS-DOS or NTFS; from any other host they read it in the ANSI
// one, which differs from CP866 in every byte past ASCII.
bool AnsiReading(const TEntryFacts& facts)
{
    return !facts.Utf8Flag && facts.Host != kZipHostMsDos && facts.Host != kZipHostNtfs &&
           std::any_of(facts.RawName.begin(), facts.RawName.end(), [](char c) { return (c & 0x80) != 0; });
}

std::string TypeFinding(const TEntryFacts& facts, const std::string& name)
{
    if (facts.Type == TZipEntryType::zetFile)
        return {};
    if (facts.Type == TZipEntryType::zetFolder && !facts.RawName.empty() && facts.RawName.back() == '/')
        return "это папка, а в пакете должны быть только файлы";
    const std::string attributes =
        CentralHeaderText(name, facts.CentralHeaderOffset) + "внешние атрибуты 0x" + Hex8(facts.Attributes);
    switch (facts.Type) {
    case TZipEntryType::zetFolder:
        return attributes + " помечают папку, а в пакете должны быть только файлы: 7-Zip и bsdtar создадут папку.";
    case TZipEntryType::zetSymlink:
        return attributes + " — режим Unix символической ссылки, а в пакете должны быть только файлы: unzip, 7-Zip и " +
               "bsdtar создадут ссылку.";
    default:
        return attributes + " — режим Unix не обычного файла (устройство, канал или сокет), а в пакете должны быть " +
               "только файлы.";
    }
}

// What is wrong with the name of one entry on its own, if anything.
std::string NameFinding(const TEntryFacts& facts, const TPackageEntryReport& entry)
{
    const std::string& name = entry.Name;
    bool parent = false;
    bool folder = false;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= name.size(); ++k) {
        if (k == name.size() || name[k] == '/' || name[k] == '\\') {
            folder = folder || k < name.size();
            parent = parent || name.compare(start, k - start, "..") == 0;
            start = k + 1;
        }
    }
    if (parent)
        return "имя выводит за пределы папки пакета (в нём есть «..»)";
    if (std::string type = TypeFinding(facts, name); !type.empty())
        return type;
    if (folder)
        return "файл лежит в папке, а все файлы пакета должны быть на верхнем уровне";
    if (entry.Good && GarbledUtf8(facts))
        return CentralHeaderText(name, facts.CentralHeaderOffset) +
               "имя записано в UTF-8, но флаг UTF-8 (бит 11) не установлен: получатель прочтёт его в CP866 как " +
               QuoteEntryName(name) + ".";
    if (AnsiReading(facts))
        return CentralHeaderText(name, facts.CentralHeaderOffset) + "имя записано без флага UTF-8 (бит 11) в заголовке системы " +
               std::to_string(facts.Host) +
               " (старший байт «version made by»), а не MS-DOS (0) или NTFS (10): Windows-версии 7-Zip и unzip прочтут " +
               "его в кодировке ANSI (cp1251) как " + QuoteEntryName(FromAnsi(facts.RawName)) + ", а не в CP866 как " +
               QuoteEntryName(name) + ".";
    if (const std::string fault = EntryNameFault(name); !fault.empty())
        return "имя недопустимо для Windows: " + fault;
    return {};
}

// For each entry, the first earlier one that is the same file for Windows.
std::vector<std::optional<std::size_t>> SameNames(const std::vector<TPackageEntryReport>& entries)
{
    // Sorted rather than hashed: the names are the package author's.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(WindowsNameKey(entries[i].Name), i);
    std::sort(keys.begin(), keys.end());
    std::vector<std::optional<std::size_t>> first(entries.size());
    for (std::size_t k = 1; k < keys.size(); ++k) {
        if (keys[k].first == keys[k - 1].first)
            first[keys[k].second] = first[keys[k - 1].second].value_or(keys[k - 1].second);
    }
    return first;
}

// For each entry whose name has the form of a short (8.3) name, the first entry whose long
// name it may stand for.
std::vector<std::optional<std::size_t>> ShortNameAliases(const std::vector<TPackageEntryReport>& entries)
{
    std::vector<std::pair<std::string, std::size_t>> shortKeys;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::string& key : ShortNameKeys(entries[i].Name))
            shortKeys.emplace_back(std::move(key), i);
    }
    std::vector<std::optional<std::size_t>> aliasOf(entries.size());
    if (shortKeys.empty())
        return aliasOf;
    std::sort(shortKeys.begin(), shortKeys.end());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (const std::string& key : LongNameKeys(entries[i].Name)) {
            auto found = std::lower_bound(shortKeys.begin(), shortKeys.end(), std::pair<std::string, std::size_t>(key, 0));
            for (; found != shortKeys.end() && found->first == key; ++found) {
                if (!aliasOf[found->second])
                    aliasOf[found->second] = i;
            }
        }
    }
    return aliasOf;
}

} // namespace

std::string CentralHeaderText(const std::string& name, std::uint64_t centralHeaderOffset)
{
    return "Заголовок записи " + QuoteEntryName(name) + " в центральном каталоге (смещение " +
           std::to_string(centralHeaderOffset) + "): ";
}

void CheckPackageEntryNames(const std::vector<TEntryFacts>& facts, TPackageCheck& check)
{
    std::vector<TPackageEntryReport>& entries = check.Entries;
    const std::vector<std::optional<std::size_t>> sameAs = SameNames(entries);
    const std::vector<std::optional<std::size_t>> aliasOf = ShortNameAliases(entries);
    const auto find = [&](std::size_t i, std::string text) {
        entries[i].Good = false;
        check.Findings.push_back({entries[i].Name, std::move(text)});
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].Name;
        if (std::string text = NameFinding(facts[i], entries[i]); !text.empty())
            find(i, std::move(text));
        if (sameAs[i]) {
            const std::string& other = entries[*sameAs[i]].Name;
            find(i, other == name ? "второй файл с тем же именем в пакете"
                                  : "для Windows это то же имя, что у " + QuoteEntryName(other) +
                                        ": у получателя один файл заменит другой");
        } else if (aliasOf[i]) {
            find(i, "для Windows это может быть короткое имя (8.3) файла " + QuoteEntryName(entries[*aliasOf[i]].Name) +
                        ": на томе с короткими именами у получателя один файл заменит другой");
        }
    }
}

} // namespace zpack
