/*
 * Builds a compound file in memory with libgsf, the payload being its stream named Workbook, and
 * writes the finished bytes to a path. WriteWorkbook calls WorkbookBytes before it opens the
 * target, so a failure inside libgsf leaves an existing file there untouched.
 */
#include "support/WorkbookFile.h"

#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-utils.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace zpack::test {

namespace {

struct TObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using TGObject = std::unique_ptr<T, TObjectUnref>;

} // namespace

std::string WorkbookBytes(const std::string& payload)
{
    static std::once_flag once;
    // The library is set up on the first call only, even when several threads arrive together.
    std::call_once(once, [] { gsf_init(); });
    const TGObject<GsfOutput> memory(gsf_output_memory_new());
    std::string bytes;
    {
        // The compound file writes its directory into memory when it is closed.
        const TGObject<GsfOutfile> compound(gsf_outfile_msole_new(memory.get()));
        if (!compound)
            throw std::runtime_error("libgsf could not start a compound file");
        // Declared after its container, so it is unreferenced before it on every way out, a throw
        // included.
        const TGObject<GsfOutput> stream(gsf_outfile_new_child(compound.get(), "Workbook", FALSE));
        bool written = stream != nullptr &&
                       gsf_output_write(stream.get(), payload.size(), reinterpret_cast<const guint8*>(payload.data()));
        // The close stands left of the && so that it runs even after a failed write; the stream
        // must be closed before the container below.
        written = stream != nullptr && gsf_output_close(stream.get()) && written;
        written = gsf_output_close(GSF_OUTPUT(compound.get())) && written;
        if (!written)
            throw std::runtime_error("libgsf could not write a compound file");
    }
    // These bytes belong to the memory output, so they are copied into the returned string before
    // its reference is dropped.
    const auto* data = reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory.get())));
    const gsf_off_t size = gsf_output_size(memory.get());
    if (data == nullptr || size <= 0)
        throw std::runtime_error("libgsf wrote no compound file");
    return std::string(data, static_cast<std::size_t>(size));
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
