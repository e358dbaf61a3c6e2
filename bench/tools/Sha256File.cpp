// zpack-bench-sha256 [--variant NAME] FILE: prints the SHA-256 of FILE as sha256sum does.
//
// Without --variant the file goes through TSHA256Hash::HashFile, the package build's own
// path with the variant this machine picks. With --variant portable|avx2|shani the same
// 8 KiB reads feed that compression variant directly, to time each path on whole files.
#include "hash/HashEngine.h"
#include "hash/Sha256Compress.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

using namespace zpack;

namespace {

// A multiple of the 64-byte SHA-256 block: a full read is exactly 128 blocks, so no partial block
// has to be carried from one read to the next.
constexpr std::int32_t kPiece = 8192;

// The padding of TSHA256Hash, over a chosen variant.
std::array<std::uint8_t, 32> HashWithVariant(const std::string& path, TSha256CompressFn compress)
{
    std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    TFileStream file(path, TFileStream::TMode::fmOpenRead);
    std::array<std::uint8_t, kPiece> buffer;
    std::uint64_t total = 0;
    std::int32_t count = 0;
    // A read shorter than kPiece is taken as the end of the file. When the size is an exact
    // multiple of 8192, the last count is 0 and the padding alone makes up the final block.
    while ((count = file.Read(buffer.data(), kPiece)) == kPiece) {
        compress(state.data(), buffer.data(), kPiece / 64);
        total += kPiece;
    }
    total += static_cast<std::uint64_t>(count);
    // Splits the last piece into whole blocks and a remainder: a count of 200 gives whole = 192,
    // three blocks, and leaves 8 bytes for the tail.
    const std::int32_t whole = count / 64 * 64;
    compress(state.data(), buffer.data(), static_cast<std::size_t>(whole / 64));
    std::array<std::uint8_t, 128> tail{};
    const std::int32_t rest = count - whole;
    std::memcpy(tail.data(), buffer.data() + whole, static_cast<std::size_t>(rest));
    tail[static_cast<std::size_t>(rest)] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the remainder: 55 bytes still fit in one
    // block, 56 need a second. The zeroed tail supplies the padding in between.
    const std::size_t blocks = rest + 1 > 56 ? 2 : 1;
    const std::uint64_t bits = total * 8;
    // The length in bits goes big-endian into the last 8 bytes of the final block, lowest byte
    // last.
    for (int i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    compress(state.data(), tail.data(), blocks);
    std::array<std::uint8_t, 32> digest{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t k = 0; k < 4; ++k)
            digest[4 * i + k] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * k));
    }
    return digest;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string variantName;
    int arg = 1;
    // A lone "--variant avx2" leaves arg at 1 with argc 3, so the check below turns it into the
    // usage message.
    if (argc == 4 && std::strcmp(argv[1], "--variant") == 0) {
        variantName = argv[2];
        arg = 3;
    }
    if (arg != argc - 1) {
        std::fprintf(stderr, "usage: zpack-bench-sha256 [--variant portable|avx2|shani] FILE\n");
        return 2;
    }
    const std::string path = argv[arg];
    try {
        std::array<std::uint8_t, 32> digest{};
        if (variantName.empty()) {
            TSHA256Hash hash;
            hash.Init(digest.data());
            hash.HashFile(path);
        } else {
            const TSha256Variant* chosen = nullptr;
            for (const TSha256Variant& variant : Sha256Variants()) {
                if (variantName == variant.Name)
                    chosen = &variant;
            }
            // An unsupported variant is refused before it runs, since its instructions would fault
            // on this processor.
            if (chosen == nullptr || !chosen->Supported) {
                std::fprintf(stderr, "zpack-bench-sha256: no variant \"%s\" on this machine\n", variantName.c_str());
                return 2;
            }
            digest = HashWithVariant(path, chosen->Compress);
        }
        std::printf("%s  %s\n", SHA256DigestToHex(digest.data()).c_str(), path.c_str());
    } catch (const Exception& error) {
        std::fprintf(stderr, "zpack-bench-sha256: %s: %s\n", error.ClassName(), error.what());
        return 1;
    }
    return 0;
}
