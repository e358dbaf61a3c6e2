// A private temporary folder that removes itself and what it holds.
#pragma once

#include <string>

namespace zpack {

class TTempFolder {
public:
    // Creates a folder with mode 0700 under the system's temporary folder ($TMPDIR, else
    // /tmp), named after prefix. Raises EOSError with the system's text on failure.
    explicit TTempFolder(const std::string& prefix = "zpack-");
    // Removes the folder and every file in it; failures are ignored.
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // The folder's path, ending with "/".
    const std::string& Path() const { return path_; }
    // Removes the folder now; safe to call twice.
    void Remove() noexcept;

private:
    std::string path_;
};

// Removes a folder and everything below it, without following symbolic links.
void RemoveTree(const std::string& path) noexcept;

} // namespace zpack
