// Code pages: file names arrive as UTF-8 (the "ANSI" code page here); the archive stores
// them in CP866, the OEM code page of a Russian deployment.
#pragma once

#include <cstddef>
#include <string>

namespace zpack {

// UTF-8 to CP866, one byte per character. Never fails: a character CP866 lacks, and each
// byte of a malformed sequence, becomes "?". Independent of the process locale.
std::string AnsiToOem(const std::string& text);

// CP866 to UTF-8: every byte is one character (bytes below 0x80 are ASCII), so this never
// fails and AnsiToOem(OemToAnsi(text)) == text.
std::string OemToAnsi(const std::string& text);

// Appends the UTF-8 sequence of a code point (0..0x10FFFF, surrogates excluded) to text.
void AppendUtf8(std::string& text, long codePoint);

// The ANSI code page is UTF-8 already: the text is returned as it is.
std::string AnsiToUtf8(const std::string& text);

// Decodes the UTF-8 character at text[i] and moves i past it. Returns its code point, or -1
// for a malformed byte (i then moves by that one byte). i must be below text.size().
long NextCodePoint(const std::string& text, std::size_t& i);

// A byte as two uppercase hexadecimal digits: how names and reports show a byte that is no
// character they can print.
std::string HexByte(unsigned char byte);

// The CP866 byte of a code point, or -1 when CP866 has no such character.
int OemByteOf(long codePoint);

// Number of characters (code points; a malformed byte counts as one) in UTF-8 text.
std::size_t CharacterCount(const std::string& text);

} // namespace zpack
