#include "platform/FileStream.h"

#include "platform/FileSystem.h"
#include "platform/windows/SysCalls.h"
#include "platform/windows/WideText.h"

#include <algorithm>

namespace zpack {

namespace {

HANDLE AsHandle(TFileHandle::TNative native)
{
    return reinterpret_cast<HANDLE>(native);
}

TFileHandle::TNative FromNative(HANDLE handle)
{
    return reinterpret_cast<TFileHandle::TNative>(handle);
}

DWORD Method(TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: return FILE_BEGIN;
    case TSeekOrigin::soCurrent: return FILE_CURRENT;
    case TSeekOrigin::soEnd: return FILE_END;
    }
    return FILE_BEGIN;
}

// ReadFile and WriteFile count in DWORDs; this keeps each call well inside.
constexpr std::int64_t kMaxIo = 0x7ffff000;

} // namespace

static_assert(sizeof(TFileHandle::TNative) == sizeof(HANDLE));

TFileHandle::~TFileHandle()
{
    if (IsValid())
        SysCalls().CloseHandle(AsHandle(native_));
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        if (IsValid())
            SysCalls().CloseHandle(AsHandle(native_));
        native_ = other.Release();
    }
    return *this;
}

TFileHandle TFileHandle::OpenRead(const std::string& path)
{
    // Others may go on reading and writing the file, as they may on Linux. A folder cannot
    // be opened this way at all (ERROR_ACCESS_DENIED), as Windows refuses to write one.
    TFileHandle file(FromNative(SysCalls().CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
    if (!file.IsValid())
        return file;
    // A device (CON, NUL, COM1) or a pipe has no end and no size: only files on a disk.
    if (::GetFileType(AsHandle(file.Native())) != FILE_TYPE_DISK) {
        file = TFileHandle();
        ::SetLastError(ERROR_INVALID_FUNCTION);
    }
    return file;
}

TFileHandle TFileHandle::CreateReadWrite(const std::string& path)
{
    return TFileHandle(FromNative(SysCalls().CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                                         FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                                         FILE_ATTRIBUTE_NORMAL, nullptr)));
}

TFileHandle::TNative TFileHandle::Release() noexcept
{
    const TNative native = native_;
    native_ = kInvalid;
    return native;
}

std::int64_t TFileHandle::Read(void* buffer, std::int64_t count)
{
    auto* bytes = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!SysCalls().ReadFile(AsHandle(native_), bytes + done, static_cast<DWORD>(std::min(count - done, kMaxIo)),
                                 &n, nullptr))
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t TFileHandle::Write(const void* buffer, std::int64_t count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!SysCalls().WriteFile(AsHandle(native_), bytes + done, static_cast<DWORD>(std::min(count - done, kMaxIo)),
                                  &n, nullptr))
            return -1;
        if (n == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return -1;
        }
        done += n;
    }
    return done;
}

std::int64_t TFileHandle::Seek(std::int64_t offset, TSeekOrigin origin)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SysCalls().SetFilePointerEx(AsHandle(native_), distance, &position, Method(origin)))
        return -1;
    return position.QuadPart;
}

bool TFileHandle::Truncate(std::int64_t size)
{
    // The end of the file is set at the file pointer; the pointer itself stays where it
    // was, as it does on Linux.
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    if (position < 0 || Seek(size, TSeekOrigin::soBeginning) < 0)
        return false;
    if (!SysCalls().SetEndOfFile(AsHandle(native_))) {
        const DWORD code = ::GetLastError();
        Seek(position, TSeekOrigin::soBeginning);
        ::SetLastError(code);
        return false;
    }
    return Seek(position, TSeekOrigin::soBeginning) >= 0;
}

bool TFileHandle::Sync()
{
    return SysCalls().FlushFileBuffers(AsHandle(native_)) != 0;
}

void TFileHandle::StartWriteback() noexcept
{
    // Windows has no call that starts the writing without waiting for it: its lazy writer
    // writes in the background anyway, and FlushFileBuffers waits for the rest.
}

bool TFileHandle::Close()
{
    if (!IsValid())
        return true;
    return SysCalls().CloseHandle(AsHandle(Release())) != 0;
}

} // namespace zpack
