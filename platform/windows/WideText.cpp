/*
 * Converts between UTF-8 and UTF-16 and prepares paths for the wide file calls. Each conversion
 * asks for the needed length first, then fills a string of that size. SystemPath returns the plain
 * converted path when the system cannot give a full one.
 */
#include "platform/windows/WideText.h"

#include "platform/windows/WinApi.h"

#include <vector>

namespace zpack {

std::wstring Utf8ToWide(const std::string& text)
{
    // MultiByteToWideChar treats a length of zero as an error.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
    return wide;
}

std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

namespace {

// Folders may be 12 characters shorter than files: room for an 8.3 name in them.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

bool HasLongPrefix(const std::wstring& path)
{
    return path.rfind(LR"(\\?\)", 0) == 0;
}

} // namespace

std::wstring SystemPath(const std::string& path)
{
    std::wstring wide = Utf8ToWide(path);
    // With MAX_PATH at 260 the limit is 248: a path of 247 units passes as it is.
    if (wide.size() < kShortPathLimit || HasLongPrefix(wide))
        return wide;
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return wide;
    std::vector<wchar_t> full(size);
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    // On success the length leaves out the null that size counted, so it is smaller than size.
    if (length == 0 || length >= size)
        return wide;
    std::wstring absolute(full.data(), length);
    // A network path loses its two leading backslashes: \\server\share\a becomes
    // \\?\UNC\server\share\a.
    if (absolute.rfind(LR"(\\)", 0) == 0)
        return LR"(\\?\UNC\)" + absolute.substr(2); // \\server\share\...
    return LR"(\\?\)" + absolute;
}

} // namespace zpack
