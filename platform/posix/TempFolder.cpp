/*
 * Creates a uniquely named folder under TMPDIR or /tmp and deletes it with its contents on
 * destruction.
 */
#include "platform/TempFolder.h"

#include "platform/Errors.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zpack {

TTempFolder::TTempFolder(const std::string& prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    if (base.back() != '/')
        base += '/';
    std::string templ = base + prefix + "XXXXXX";
    // mkdtemp writes the chosen letters over the six X's, so it needs a writable, terminated
    // buffer.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw EOSError("Cannot create folder \"" + templ + "\". " + SystemErrorText());
    path_ = std::string(buffer.data()) + "/";
}

TTempFolder::~TTempFolder()
{
    Remove();
}

void TTempFolder::Remove() noexcept
{
    // The cleared path makes a second call do nothing.
    if (!path_.empty()) {
        RemoveTree(path_);
        path_.clear();
    }
}

void RemoveTree(const std::string& path) noexcept
{
    // With an error code, a failed deletion is dropped instead of thrown.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace zpack
