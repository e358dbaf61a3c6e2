#include "platform/ShowFileInFolder.h"

#include "platform/CodePage.h"

namespace zpack {

std::string FileUri(const std::string& path)
{
    std::string uri = "file://";
    for (const char c : path) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += HexByte(byte);
        }
    }
    return uri;
}

} // namespace zpack
