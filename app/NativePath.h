// File names between the window (Qt) and the core, byte for byte.
//
// Linux file names are bytes. Qt's own conversion (QFile::encodeName/decodeName) reads them
// as UTF-8 and turns every byte that is not into U+FFFD, so a name that is not UTF-8 comes
// back as another name, which names no file. These two carry such bytes through a QString
// unchanged: each one becomes a lone surrogate U+DC80..U+DCFF, a code unit that no valid
// UTF-8 produces, and goes back to its byte.
#pragma once

#include <QString>

#include <string>

namespace zpack {

// The bytes of a path, or of a message that quotes one, as a QString: valid UTF-8 decoded,
// every other byte b kept as U+DC00 + b.
QString FromNativePath(const std::string& bytes);

// The reverse: UTF-8, with each U+DC80..U+DCFF back as its byte. FromNativePath's result
// comes back byte for byte; any other lone surrogate becomes U+FFFD.
std::string ToNativePath(const QString& text);

} // namespace zpack
