// Compound files through the structured storage of ole32, over a copy of the bytes in
// memory: opening the file itself would need a share mode that refuses writers (Excel keeps
// its workbook open for writing), where our own handle lets them be.
#include "platform/CompoundFile.h"

#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/windows/WideText.h"
#include "platform/windows/WinApi.h"

#include <objbase.h>
#include <objidl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace zpack {

namespace {

struct TComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T> using TComPtr = std::unique_ptr<T, TComRelease>;

// Bytes in global memory that the ILockBytes frees when it is released.
TComPtr<ILockBytes> LockBytesOf(const std::uint8_t* data, std::size_t size)
{
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size == 0 ? 1 : size);
    if (memory == nullptr)
        throw std::bad_alloc();
    if (size != 0) {
        std::memcpy(::GlobalLock(memory), data, size);
        ::GlobalUnlock(memory);
    }
    ILockBytes* raw = nullptr;
    if (FAILED(::CreateILockBytesOnHGlobal(memory, TRUE, &raw))) {
        ::GlobalFree(memory);
        return nullptr;
    }
    TComPtr<ILockBytes> bytes(raw);
    // The block may be larger than asked for; the bytes end where the data ends.
    ULARGE_INTEGER length;
    length.QuadPart = size;
    if (FAILED(bytes->SetSize(length)))
        return nullptr;
    return bytes;
}

std::optional<std::vector<TCompoundFileEntry>> ReadRoot(ILockBytes* bytes)
{
    IStorage* rawRoot = nullptr;
    if (bytes == nullptr ||
        FAILED(::StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &rawRoot)))
        return std::nullopt;
    const TComPtr<IStorage> root(rawRoot);
    IEnumSTATSTG* rawElements = nullptr;
    if (FAILED(root->EnumElements(0, nullptr, 0, &rawElements)))
        return std::nullopt;
    const TComPtr<IEnumSTATSTG> elements(rawElements);
    std::vector<TCompoundFileEntry> entries;
    STATSTG stat{};
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> name(stat.pwcsName, &::CoTaskMemFree);
        if (name)
            entries.push_back({WideToUtf8(name.get()), stat.type == STGTY_STREAM});
    }
    return entries;
}

} // namespace

std::optional<std::vector<TCompoundFileEntry>> ReadCompoundFileRoot(std::span<const std::uint8_t> data)
{
    return ReadRoot(LockBytesOf(data.data(), data.size()).get());
}

std::optional<std::vector<TCompoundFileEntry>> ReadCompoundFileRoot(const std::string& path)
{
    std::vector<std::uint8_t> data;
    try {
        TFileStream file(path, TFileStream::TMode::fmOpenRead);
        data.resize(static_cast<std::size_t>(file.Size()));
        for (std::size_t done = 0; done < data.size();) {
            const std::size_t piece = std::min<std::size_t>(data.size() - done, TStream::kCopyChunk);
            const std::int32_t n = file.Read(data.data() + done, static_cast<std::int32_t>(piece));
            if (n <= 0)
                return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
    } catch (const Exception&) {
        return std::nullopt;
    }
    return ReadCompoundFileRoot(std::span<const std::uint8_t>(data));
}

} // namespace zpack
