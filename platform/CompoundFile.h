// Reading the directory of a compound file: the container of the Office 97-2003 formats (a
// small file system of storages and streams in one file), as far as telling which streams a
// file holds. Linux reads it with libgsf (posix/CompoundFileGsf.cpp), Windows with ole32's
// structured storage (windows/CompoundFile.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zpack {

// The first eight bytes of every compound file.
inline constexpr std::uint8_t kCompoundFileSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct TCompoundFileEntry {
    std::string Name; // UTF-8, as stored (compound files compare names without regard to case)
    bool IsStream = false; // a stream (data), not a storage (a folder)
};

// The entries directly under the root storage of the compound file whose whole content is
// data: in the directory's order on Linux, in the order the system lists them on Windows.
// std::nullopt when data is not a compound file the reader can open, a damaged one included.
// Reads only the header, the allocation tables and the directory. Raises nothing but
// std::bad_alloc.
std::optional<std::vector<TCompoundFileEntry>> ReadCompoundFileRoot(std::span<const std::uint8_t> data);

// The same for the file at path, read where the directory lies rather than whole (on
// Windows whole, into memory). A file that cannot be opened, a folder, a FIFO or a device
// gives std::nullopt.
std::optional<std::vector<TCompoundFileEntry>> ReadCompoundFileRoot(const std::string& path);

} // namespace zpack
