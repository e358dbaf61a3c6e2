/*
 * Builds a compound file in global memory with the ole32 storage functions, the payload being its
 * stream named Workbook, and writes the finished bytes to a path. Each COM result goes through
 * Check, which turns a failure into an exception, and each interface is then owned by a TComPtr.
 * WriteWorkbook opens the target only once WorkbookBytes has returned, so a COM failure leaves an
 * existing file there untouched.
 */
#include "support/WorkbookFile.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <objidl.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace zpack::test {

namespace {

struct TComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T> using TComPtr = std::unique_ptr<T, TComRelease>;

void Check(HRESULT result, const char* what)
{
    // FAILED looks at the severity only, so success codes other than S_OK pass.
    if (FAILED(result))
        throw std::runtime_error(std::string("ole32 could not ") + what);
}

} // namespace

std::string WorkbookBytes(const std::string& payload)
{
    ILockBytes* rawBytes = nullptr;
    // TRUE ties the memory block to the object: the last Release frees it.
    Check(::CreateILockBytesOnHGlobal(nullptr, TRUE, &rawBytes), "make memory for a compound file");
    const TComPtr<ILockBytes> bytes(rawBytes);
    {
        // The compound file writes its directory into memory when it is released.
        IStorage* rawRoot = nullptr;
        Check(::StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                             &rawRoot),
              "start a compound file");
        const TComPtr<IStorage> root(rawRoot);
        IStream* rawStream = nullptr;
        Check(root->CreateStream(L"Workbook", STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &rawStream),
              "make the Workbook stream");
        const TComPtr<IStream> stream(rawStream);
        ULONG written = 0;
        Check(stream->Write(payload.data(), static_cast<ULONG>(payload.size()), &written), "write the Workbook stream");
        // Also catches a payload too long for ULONG: with a 64-bit size, 4 GiB + 1 bytes are cast
        // to 1, and the 1 byte written differs from the size.
        if (written != payload.size())
            throw std::runtime_error("ole32 wrote part of the Workbook stream");
        Check(root->Commit(STGC_DEFAULT), "commit the compound file");
    }
    STATSTG stat{};
    // STATFLAG_NONAME leaves out the name, which the caller would otherwise have to free.
    Check(bytes->Stat(&stat, STATFLAG_NONAME), "tell the compound file's size");
    std::string data(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    ULARGE_INTEGER start{};
    ULONG read = 0;
    // The read starts at offset 0 and must return the full size; a shorter count is rejected
    // below.
    Check(bytes->ReadAt(start, data.data(), static_cast<ULONG>(data.size()), &read), "read the compound file");
    if (data.empty() || read != data.size())
        throw std::runtime_error("ole32 wrote no compound file");
    return data;
}

void WriteWorkbook(const std::string& path, const std::string& payload)
{
    const std::string bytes = WorkbookBytes(payload);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace zpack::test
