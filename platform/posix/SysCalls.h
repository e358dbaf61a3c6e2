// The one seam between zpack and the kernel's file calls.
//
// Every file descriptor operation of the platform layer goes through this table, so a
// test can make a write come up short or fail with ENOSPC without a real full disk, or
// take away what a file system may lack (unnamed files, copies in the kernel).
#pragma once

#include <sys/types.h>

namespace zpack {

struct TSysCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*linkat)(int oldFolderFd, const char* oldPath, int newFolderFd, const char* newPath, int flags);
    int (*rename)(const char* oldPath, const char* newPath);
    ssize_t (*copy_file_range)(int fdIn, off64_t* offsetIn, int fdOut, off64_t* offsetOut, size_t count,
                               unsigned flags);
    int (*sync_file_range)(int fd, off64_t offset, off64_t count, unsigned flags);
};

// The table in force. Tests replace entries and restore them with TSysCallsOverride.
TSysCalls& SysCalls();

// The table of the real calls.
const TSysCalls& RealSysCalls();

// Restores the table on destruction.
class TSysCallsOverride {
public:
    TSysCallsOverride() : saved_(SysCalls()) {}
    ~TSysCallsOverride() { SysCalls() = saved_; }
    TSysCallsOverride(const TSysCallsOverride&) = delete;
    TSysCallsOverride& operator=(const TSysCallsOverride&) = delete;

private:
    TSysCalls saved_;
};

} // namespace zpack
