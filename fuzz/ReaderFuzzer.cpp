// The ZIP reader and the package check on any bytes.
//
// Every input is read as an archive: entry by entry through TZipReader, which may raise
// EZipReader and nothing else, and may hand out no more bytes than an entry declares; then
// as a package through CheckPackage, which must not raise at all. An input that does not
// begin with "PK" is also taken as the text of FileList.xml: packed with a scan and a request
// file into a package in memory (so that its CRCs hold) and checked; and whether the manifest
// reader (expat) takes it must agree with libxml2, which shares no code with it, wherever the
// XML rules leave no doubt.
//
// When the corpus folder holds no seeds yet, the target writes a few packages of our writer
// there at start-up.
#include "manifest/FileList.h"
#include "manifest/ManifestReader.h"
#include "package/PackageAssembly.h"
#include "package/PackageCheck.h"
#include "platform/MemoryStream.h"
#include "zip/ZipReader.h"
#include "zip/ZipWriter.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace zpack;

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

const std::string& Folder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zpack-fuzz-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr)
            std::abort();
        return templ + "/";
    }();
    return folder;
}

void WriteFile(const std::string& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    Check(static_cast<bool>(out), "source file written");
}

void Fill(TMemoryStream& stream, std::string_view bytes)
{
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
}

std::string BytesOf(const TMemoryStream& stream)
{
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

void ReadAsArchive(std::string_view bytes)
{
    TMemoryStream stream;
    Fill(stream, bytes);
    try {
        TZipReader reader(stream);
        for (const TZipReaderEntry& entry : reader.Entries()) {
            std::uint64_t delivered = 0;
            try {
                reader.ReadEntry(entry.Index, [&](const std::uint8_t*, std::size_t count) {
                    delivered += count;
                    Check(delivered <= entry.UncompressedSize, "no more bytes than declared");
                });
            } catch (const EZipReader&) {
            }
        }
    } catch (const EZipReader&) {
    }
    stream.SetPosition(0);
    const TPackageCheck check = CheckPackage(stream);
    Check(check.Readable, "a memory stream always reads");
}

// A package of our writer: the scan, a request file and the manifest text given.
std::string PackageWithManifest(std::string_view manifest, TZipCompressionLevel level)
{
    static const std::string scan = [] {
        std::string text;
        for (int i = 0; i < 3000; ++i)
            text += static_cast<char>((i * 7919) >> 3);
        return text;
    }();
    static const std::string placeholder = [] {
        const std::string path = Folder() + "placeholder";
        WriteFile(path, "placeholder");
        return path;
    }();
    TZipWriter writer;
    writer.CompressionLevel = level;
    const auto add = [&](const char* name, std::string_view content) {
        const std::int32_t index = writer.AddSourceFile(placeholder, name);
        Check(index >= 0, "item added");
        TMemoryStream data;
        Fill(data, content);
        writer.Items(index).ReplaceData(data);
    };
    add("scan.pdf", scan);
    add("Заявка.xls", "request file");
    add(kManifestName, manifest);
    TMemoryStream archive;
    Check(writer.WriteArchive(archive) == TArchiveBuildResult::abrDone, "package written");
    return BytesOf(archive);
}

struct TParserContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// The namespace errors libxml2 reported: a namespace name that is no URI is a doubtful one, as
// the namespace rules ask for a URI reference but make none of its syntax a constraint (expat,
// like the JDK's parser, takes any text); any other is an error of the rules.
struct TNamespaceErrors {
    bool NotAUri = false;
    bool Other = false;
} tNamespaceErrors;

void NoteError(void*, xmlErrorPtr error)
{
    if (error->domain != XML_FROM_NAMESPACE || error->level < XML_ERR_ERROR)
        return;
    (error->code == XML_WAR_NS_URI ? tNamespaceErrors.NotAUri : tNamespaceErrors.Other) = true;
}

// libxml2's verdict, or -1 where the two readers are not meant to agree: an encoding declaration
// (libxml2 is told the text is UTF-8, which takes precedence over any declaration), deeper
// nesting than libxml2 takes, and a NUL byte, which XML forbids everywhere but which libxml2
// takes as the end of the input after the root element ("<a/>\0" is well-formed to it; expat,
// Python's reader, refuses it as we do). Documents our reader refuses on principle (a document
// type declaration, a limit of its own) are not compared either. Names are read by the name
// characters of the fourth edition of XML 1.0, as expat and the JDK read them (U+FFFD is none);
// the fifth edition allows more, and libxml2 follows it unless told otherwise.
int LibXml2WellFormed(std::string_view text)
{
    if (text.find("encoding") != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return -1;
    const std::unique_ptr<xmlParserCtxt, TParserContextFree> context(xmlNewParserCtxt());
    Check(context != nullptr, "libxml2 context");
    tNamespaceErrors = {};
    xmlSetStructuredErrorFunc(nullptr, NoteError);
    xmlDoc* doc = xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), "FileList.xml", "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_OLD10);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    const bool onlyNotAUri = tNamespaceErrors.NotAUri && !tNamespaceErrors.Other;
    const bool wellFormed =
        doc != nullptr && context->wellFormed != 0 && (context->nsWellFormed != 0 || onlyNotAUri);
    if (doc != nullptr)
        xmlFreeDoc(doc);
    if (context->errNo == XML_ERR_INTERNAL_ERROR) // "Excessive depth in document"
        return -1;
    return wellFormed ? 1 : 0;
}

void ReadAsManifest(std::string_view text)
{
    int ours = 1;
    std::string why;
    try {
        TManifestReader::Read(text);
    } catch (const EManifestRefused&) {
        ours = -1;
    } catch (const EManifestReader& error) {
        ours = 0;
        why = error.what();
    }
    const int theirs = ours < 0 ? -1 : LibXml2WellFormed(text);
    if (theirs >= 0 && theirs != ours) {
        std::fprintf(stderr, "XML verdicts differ: ours %d (%s), libxml2 %d\n", ours, why.c_str(), theirs);
        std::abort();
    }
    TMemoryStream package;
    Fill(package, PackageWithManifest(text, TZipCompressionLevel::zclNormal));
    const TPackageCheck check = CheckPackage(package);
    Check(check.Readable && !check.Entries.empty(), "our package reads");
    for (const TPackageEntryReport& entry : check.Entries)
        Check(!entry.Sha256.empty(), "every entry of our package reads back");
}

// Seeds: packages as the build command makes them, stored and deflated, and a manifest.
void WriteSeeds(const std::string& corpus)
{
    for (const auto& file : std::filesystem::directory_iterator(corpus)) {
        if (file.path().filename().string().starts_with("seed-"))
            return;
    }
    const std::string scanPath = Folder() + "scan.pdf";
    const std::string requestPath = Folder() + "Заявка.xls";
    WriteFile(scanPath, std::string(2000, 'S'));
    WriteFile(requestPath, "request;1\nrequest;2\n");
    const auto root = NewFileList();
    TArchiveEntryList entries;
    AssemblePackage(*root, scanPath, {requestPath}, 0, Folder() + kManifestName, entries);
    const std::string manifest = root->OwnerDocument()->SaveToString();
    WriteFile(corpus + "/seed-manifest.xml", manifest);
    WriteFile(corpus + "/seed-package-deflated.zip", PackageWithManifest(manifest, TZipCompressionLevel::zclNormal));
    WriteFile(corpus + "/seed-package-stored.zip", PackageWithManifest(manifest, TZipCompressionLevel::zclStore));
    TZipWriter writer;
    Check(writer.AddEntryList(entries, false) == 3, "seed items added");
    TMemoryStream archive;
    Check(writer.WriteArchive(archive) == TArchiveBuildResult::abrDone, "seed package written");
    WriteFile(corpus + "/seed-package-assembled.zip", BytesOf(archive));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    xmlInitParser();
    // The first argument that is not a flag and names a folder is the corpus.
    for (int i = 1; i < *argc; ++i) {
        const std::string argument = (*argv)[i];
        if (!argument.starts_with("-") && std::filesystem::is_directory(argument)) {
            WriteSeeds(argument);
            break;
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadAsArchive(bytes);
    if (!bytes.starts_with("PK") && size <= 65536)
        ReadAsManifest(bytes);
    return 0;
}
