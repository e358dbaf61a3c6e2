// The one seam between zpack and the file calls of Windows.
//
// Every file handle operation of the platform layer goes through this table, so a test can
// make a write fail with ERROR_DISK_FULL, or a flush or the final move fail, without a real
// full disk or a busy file.
#pragma once

#include "platform/windows/WinApi.h"

namespace zpack {

struct TSysCalls {
    HANDLE(WINAPI* CreateFileW)(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile);
    BOOL(WINAPI* ReadFile)(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
    BOOL(WINAPI* WriteFile)(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL(WINAPI* SetFilePointerEx)(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
    BOOL(WINAPI* SetEndOfFile)(HANDLE file);
    BOOL(WINAPI* FlushFileBuffers)(HANDLE file);
    BOOL(WINAPI* CloseHandle)(HANDLE handle);
    BOOL(WINAPI* MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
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
