#include "platform/ShowFileInFolder.h"

#include "platform/windows/WideText.h"
#include "platform/windows/WinApi.h"

#include <memory>
#include <objbase.h>
#include <shlobj.h>
#include <vector>

namespace zpack {

namespace {

struct TItemListFree {
    void operator()(ITEMIDLIST* list) const { ::ILFree(list); }
};

// COM for this thread for as long as it lives, when the thread had none: the shell's call
// needs it. A thread already in another apartment keeps it (RPC_E_CHANGED_MODE), and the
// shell works there too.
class TComScope {
public:
    TComScope() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~TComScope()
    {
        if (initialised_)
            ::CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    bool initialised_;
};

// The absolute form of path, as the shell takes it: without the "\\?\" prefix, which it
// does not parse.
std::wstring FullPath(const std::string& path)
{
    const std::wstring wide = Utf8ToWide(path);
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::vector<wchar_t> full(size);
    const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return {};
    return std::wstring(full.data(), length);
}

} // namespace

bool ShowFileInFolder(const std::string& path)
{
    if (path.empty() || ::GetFileAttributesW(SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    const std::wstring file = FullPath(path);
    if (file.empty())
        return false;
    const TComScope com;
    const std::unique_ptr<ITEMIDLIST, TItemListFree> item(::ILCreateFromPathW(file.c_str()));
    if (!item)
        return false;
    // The item itself and no children: Explorer opens its folder with it selected.
    return SUCCEEDED(::SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0));
}

} // namespace zpack
