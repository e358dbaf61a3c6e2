// Compound files through libgsf's OLE2 reader.
#include "platform/CompoundFile.h"

#include "platform/FileStream.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace zpack {

namespace {

struct TObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using TGObject = std::unique_ptr<T, TObjectUnref>;

void IgnoreLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void InitGsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // A damaged file is an answer (not a compound file), not something to print: the
        // reader's complaints would land on the standard error of zpack-cli.
        for (const char* domain : {"libgsf:msole", "libgsf"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                              IgnoreLog, nullptr);
    });
}

std::optional<std::vector<TCompoundFileEntry>> ReadRoot(GsfInput* input)
{
    if (input == nullptr)
        return std::nullopt;
    GError* error = nullptr;
    const TGObject<GsfInfile> root(gsf_infile_msole_new(input, &error));
    if (error != nullptr)
        g_error_free(error);
    if (!root)
        return std::nullopt;
    std::vector<TCompoundFileEntry> entries;
    const int count = gsf_infile_num_children(root.get());
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(root.get(), i);
        // A storage is an infile with children (maybe none); a stream has -1 of them.
        const TGObject<GsfInput> child(gsf_infile_child_by_index(root.get(), i));
        if (name == nullptr || !child)
            continue;
        const bool stream = !GSF_IS_INFILE(child.get()) || gsf_infile_num_children(GSF_INFILE(child.get())) < 0;
        entries.push_back({name, stream});
    }
    return entries;
}

} // namespace

std::optional<std::vector<TCompoundFileEntry>> ReadCompoundFileRoot(std::span<const std::uint8_t> data)
{
    InitGsf();
    const TGObject<GsfInput> input(gsf_input_memory_new(data.data(), static_cast<gsf_off_t>(data.size()), FALSE));
    return ReadRoot(input.get());
}

std::optional<std::vector<TCompoundFileEntry>> ReadCompoundFileRoot(const std::string& path)
{
    InitGsf();
    // Opened as every file of ours is: a FIFO is refused rather than waited on.
    TFileHandle handle = TFileHandle::OpenRead(path);
    if (!handle.IsValid())
        return std::nullopt;
    FILE* file = ::fdopen(static_cast<int>(handle.Native()), "rb");
    if (file == nullptr)
        return std::nullopt;
    handle.Release(); // the FILE has it now, and the input closes the FILE
    GsfInput* raw = gsf_input_stdio_new_FILE(path.c_str(), file, FALSE);
    if (raw == nullptr) {
        std::fclose(file);
        return std::nullopt;
    }
    const TGObject<GsfInput> input(raw);
    return ReadRoot(input.get());
}

} // namespace zpack
