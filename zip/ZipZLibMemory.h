// zlib's allocator for the compression states of a build.
//
// Every item is compressed by a zlib state of its own, about 260 KiB in five blocks. Given
// back to malloc at the end of each item, that memory sits at the top of the heap, which
// glibc then trims, and the next item grows it again: a system call, page faults and a TLB
// flush on every core per item, which on a build of many small files cost more than their
// compression. The blocks a state frees are therefore kept, a few per thread, for the next
// state on the same thread.
#pragma once

#include <zlib.h>

namespace zpack {

// zlib's alloc_func and free_func: malloc's memory, each block kept after its free while
// the thread keeps fewer than kKeptZLibBlocks, and reused for a request of the same size.
voidpf KeptZAlloc(voidpf opaque, uInt items, uInt size);
void KeptZFree(voidpf opaque, voidpf address);

// A deflate state holds five blocks; a few more leave room for one of an inflate.
inline constexpr int kKeptZLibBlocks = 8;

} // namespace zpack
