/*
 * Holds a constant table of the real calls and a changeable copy of it.
 */
#include "platform/posix/SysCalls.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zpack {

namespace {

// The C library's open is variadic, so its address does not fit the table's three-parameter
// pointer.
int RealOpen(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

const TSysCalls kReal = {RealOpen, ::read,   ::write,  ::lseek,           ::ftruncate,      ::fsync,
                         ::close,  ::linkat, ::rename, ::copy_file_range, ::sync_file_range};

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
