// The two texts of a writer item, its source path and its archive name, kept together.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace zpack {

// The source path and the archive name of an item in one allocation: a writer may hold
// many thousands of items, and two string objects would cost 64 bytes and often two
// allocations more for each.
class TItemNames {
public:
    TItemNames(std::string_view sourcePath, std::string_view archiveName)
        : bytes_(std::make_unique_for_overwrite<char[]>(sourcePath.size() + archiveName.size())),
          sourceSize_(Size32(sourcePath)),
          nameSize_(Size32(archiveName))
    {
        sourcePath.copy(bytes_.get(), sourcePath.size());
        archiveName.copy(bytes_.get() + sourcePath.size(), archiveName.size());
    }

    std::string_view SourcePath() const { return {bytes_.get(), sourceSize_}; }
    std::string_view ArchiveName() const { return {bytes_.get() + sourceSize_, nameSize_}; }
    // The old texts stay readable until the new ones are copied: either may be given a view
    // of the other.
    void SetSourcePath(std::string_view path) { *this = TItemNames(path, ArchiveName()); }
    void SetArchiveName(std::string_view name) { *this = TItemNames(SourcePath(), name); }

private:
    static std::uint32_t Size32(std::string_view text)
    {
        if (text.size() > UINT32_MAX)
            throw std::length_error("item text of 4 GiB or more");
        return static_cast<std::uint32_t>(text.size());
    }

    std::unique_ptr<char[]> bytes_;
    std::uint32_t sourceSize_ = 0;
    std::uint32_t nameSize_ = 0;
};

} // namespace zpack
