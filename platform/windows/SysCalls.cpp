/*
 * Holds two tables of Windows file calls: a constant one of the system's own functions and a
 * changeable copy of it.
 */
#include "platform/windows/SysCalls.h"

namespace zpack {

namespace {

const TSysCalls kReal = {::CreateFileW,  ::ReadFile,         ::WriteFile,   ::SetFilePointerEx,
                         ::SetEndOfFile, ::FlushFileBuffers, ::CloseHandle, ::MoveFileExW};

} // namespace

TSysCalls& SysCalls()
{
    static TSysCalls calls = kReal;
    return calls;
}

const TSysCalls& RealSysCalls()
{
    return kReal;
}

} // namespace zpack
