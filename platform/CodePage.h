// Code pages: file names arrive as UTF-8 (the "ANSI" code page here); the archive stores
// them in CP866, the OEM code page of a Russian deployment.
#pragma once

#include <cstddef>
#include <string>

namespace zpack {

// UTF-8 to CP866, one byte per character. Never fails: a character CP866 lacks, and each
// byte of a malformed sequence, becomes "?". Independent of the process locale.
std::string AnsiToOem(const std::string& text);

// The ANSI code page is UTF-8 already: the text is returned as it is.
std::string AnsiToUtf8(const std::string& text);

// Number of characters (code points; a malformed byte counts as one) in UTF-8 text.
std::size_t CharacterCount(const std::string& text);

} // namespace zpack
