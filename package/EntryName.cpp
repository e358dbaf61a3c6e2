/*
 * Decides whether a file name can be a package entry's name, words the refusal, and builds the key
 * by which two names count as the same. EntryNameFault walks the name by code point and returns
 * the first fault found, checking the length, the device names and the last character only after
 * that walk. EntryNameError calls it and walks the name again to make it printable. The device
 * check and the key share one upper-casing table for CP866 bytes, and nothing is kept between
 * calls.
 */
#include "package/EntryName.h"

#include "platform/CodePage.h"

#include <array>
#include <string_view>

namespace zpack {

namespace {

constexpr std::size_t kMaxNameCharacters = 255;
constexpr std::string_view kReservedCharacters = "\\/:*?\"<>|";
// CONIN$ and CONOUT$ open the console's input and output, as CON does.
constexpr std::array<std::string_view, 24> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",    "COM8",
    "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$",
};

bool IsControl(long codePoint)
{
    return codePoint < 0x20 || codePoint == 0x7F;
}

std::string EscapedByte(unsigned char byte)
{
    return "\\x" + HexByte(byte);
}

// Upper case of a CP866 byte: Latin a-z, Cyrillic а-п, р-я and ё є ї ў.
unsigned char OemUpper(unsigned char byte)
{
    if (byte >= 'a' && byte <= 'z')
        return static_cast<unsigned char>(byte - 'a' + 'A');
    if (byte >= 0xA0 && byte <= 0xAF)
        return static_cast<unsigned char>(byte - 0x20);
    if (byte >= 0xE0 && byte <= 0xEF)
        return static_cast<unsigned char>(byte - 0x50);
    // Here each capital sits just before its small letter, so the odd byte is the small one: 0xF1
    // becomes 0xF0.
    if (byte >= 0xF0 && byte <= 0xF7 && (byte & 1) != 0)
        return static_cast<unsigned char>(byte - 1);
    return byte;
}

// Windows treats the device names as reserved before any extension, and ignores the
// spaces that end that part ("con .xls" is the console too).
bool IsDeviceName(const std::string& name)
{
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    // The name is still UTF-8 here, not CP866. That does no harm: OemUpper maps bytes from 0x80 up
    // to bytes from 0x80 up, which match nothing in the ASCII table.
    for (char& c : base)
        c = static_cast<char>(OemUpper(static_cast<unsigned char>(c)));
    for (const std::string_view device : kDeviceNames) {
        if (base == device)
            return true;
    }
    return false;
}

} // namespace

std::string EntryNameFault(const std::string& name)
{
    if (name.empty())
        return "пустое имя";
    std::size_t characters = 0;
    // The header counts characters while the body advances i by bytes, so a two-byte Cyrillic
    // letter counts once.
    for (std::size_t i = 0; i < name.size(); ++characters) {
        const std::size_t start = i;
        // Most names are ASCII: a printable byte is its character.
        long codePoint = static_cast<unsigned char>(name[i]);
        if (codePoint >= 0x20 && codePoint < 0x7F)
            ++i;
        else
            codePoint = NextCodePoint(name, i);
        if (codePoint < 0)
            return "имя не в кодировке UTF-8";
        if (IsControl(codePoint))
            return "управляющий символ " + EscapedByte(static_cast<unsigned char>(codePoint)) + " в имени";
        // The cast keeps only the low byte, so "к" (U+043A) turns into 0x3A, a colon; the test
        // against 0x80 keeps such letters from being refused.
        if (kReservedCharacters.find(static_cast<char>(codePoint)) != std::string_view::npos && codePoint < 0x80)
            return "символ \"" + name.substr(start, i - start) + "\" недопустим в именах файлов Windows";
        if (OemByteOf(codePoint) < 0)
            return "символа \"" + name.substr(start, i - start) + "\" нет в кодовой странице CP866";
    }
    if (characters > kMaxNameCharacters)
        return "имя длиннее 255 символов";
    if (IsDeviceName(name))
        return "\"" + name.substr(0, name.find('.')) + "\" — имя устройства Windows";
    if (name.back() == ' ')
        return "имя оканчивается пробелом";
    if (name.back() == '.')
        return "имя оканчивается точкой";
    return {};
}

std::string EntryNameError(const std::string& name)
{
    const std::string fault = EntryNameFault(name);
    if (fault.empty())
        return {};
    std::string shown;
    // Ends only because NextCodePoint moves i forward, for a malformed byte too.
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t start = i;
        const long codePoint = NextCodePoint(name, i);
        if (codePoint < 0 || IsControl(codePoint))
            shown += EscapedByte(static_cast<unsigned char>(name[start]));
        else
            shown.append(name, start, i - start);
    }
    return "Недопустимое имя файла \"" + shown + "\": " + fault + "!";
}

std::string WindowsNameKey(const std::string& name)
{
    // Converted first because OemUpper works on single CP866 bytes: "а" becomes 0xA0, then 0x80,
    // the same byte as "А".
    std::string key = AnsiToOem(name);
    for (char& c : key)
        c = static_cast<char>(OemUpper(static_cast<unsigned char>(c)));
    return key;
}

} // namespace zpack
