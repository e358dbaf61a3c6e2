/*
 * Builds error texts and file exceptions, which are returned for the caller to throw.
 */
#include "platform/Errors.h"

namespace zpack {

std::string SystemErrorText()
{
    return SystemErrorText(LastSystemError());
}

EFOpenError FileOpenError(const std::string& path, int code)
{
    // The code is passed in, so building the message cannot alter it.
    return EFOpenError("Cannot open file \"" + path + "\". " + SystemErrorText(code));
}

EFCreateError FileCreateError(const std::string& path, int code)
{
    return EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(code));
}

} // namespace zpack
