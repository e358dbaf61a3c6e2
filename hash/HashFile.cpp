// Hashing a file or a range of it.
#include "hash/HashEngine.h"

#include "platform/FileStream.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace zpack {

namespace {

// Every non-final piece is this size, a whole number of blocks of any hash here.
constexpr std::int32_t kReadPieceSize = 8192;

} // namespace

void AHash::HashFile(const std::string& fileName, std::int64_t fileOffset, std::int64_t maxCount)
{
    if (fileName.empty())
        throw EHashError(kHashInvalidFileName);

    // Reading only: a read-only scan document must hash like any other.
    TFileHandle file = TFileHandle::OpenRead(fileName);
    if (!file.IsValid())
        throw EHashError(kHashFileOpenError, SystemErrorText());

    if (fileOffset != 0) {
        const TSeekOrigin origin = fileOffset > 0 ? TSeekOrigin::soBeginning : TSeekOrigin::soEnd;
        if (file.Seek(fileOffset, origin) < 0)
            throw EHashError(kHashFileSeekError, SystemErrorText());
    }

    // One buffer for the whole file; its bytes need no clearing before the first read.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadPieceSize);
    std::int64_t remaining = maxCount >= 0 ? maxCount : std::numeric_limits<std::int64_t>::max();
    bool finalBuf = false;
    while (!finalBuf) {
        const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, kReadPieceSize));
        std::int32_t got = 0;
        if (wanted == 0) {
            finalBuf = true;
        } else {
            // Read() only comes back short at the end of the file.
            const std::int64_t n = file.Read(buffer.get(), wanted);
            if (n < 0)
                throw EHashError(kHashFileReadError, SystemErrorText());
            got = static_cast<std::int32_t>(n);
            remaining -= got;
            finalBuf = got < wanted || remaining <= 0;
        }
        HashBuf(buffer.get(), got, finalBuf);
    }
}

} // namespace zpack
