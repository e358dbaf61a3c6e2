// Text between the core's UTF-8 and the UTF-16 of the Windows API.
#pragma once

#include <string>

namespace zpack {

// UTF-8 to UTF-16; each byte of a malformed sequence becomes U+FFFD.
std::wstring Utf8ToWide(const std::string& text);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string WideToUtf8(const std::wstring& text);

// The form of a path that the wide file calls take: UTF-16, and a path too long for the
// old limit of 260 characters made absolute and given the "\\?\" prefix (which lifts the
// limit, and with it the system's own resolution of "/", "." and "..").
std::wstring SystemPath(const std::string& path);

} // namespace zpack
