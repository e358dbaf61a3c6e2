#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace zpack {

namespace {

// strerror_r comes in two flavours; overloads pick whichever this C library has.
[[maybe_unused]] const char* PickText(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

[[maybe_unused]] const char* PickText(const char* result, const char*)
{
    return result;
}

} // namespace

int LastSystemError()
{
    return errno;
}

std::string SystemErrorText(int code)
{
    char buffer[256] = {};
    const char* text = PickText(strerror_r(code, buffer, sizeof buffer), buffer);
    // glibc answers "Unknown error N" for codes it has no text for.
    if (text == nullptr || *text == '\0' || std::strncmp(text, "Unknown error", 13) == 0)
        return "System error #" + std::to_string(static_cast<unsigned>(code));
    return text;
}

} // namespace zpack
