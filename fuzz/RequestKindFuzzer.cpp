// A request file's kind on any bytes: libgsf's compound-file reader and our ZIP reader and
// sniffing of text and markup, in the process that reads them. Nothing may crash, leak or
// hang, and the bytes read from a file give the kind the same bytes give in memory.
#include "package/RequestKind.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const zpack::TRequestKind inMemory = zpack::RequestDataKind(bytes);
    char path[] = "/tmp/zpack-fuzz-request-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        std::abort();
    if (::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
    const zpack::TRequestKind inFile = zpack::RequestFileKind(path);
    ::unlink(path);
    if (inFile != inMemory)
        std::abort();
    return 0;
}
