/*
 * Runs several unpacking programs on one package and compares what they leave on disk with the
 * package check's report. UnpackWithEveryReader builds a shell line from each row of kReaders,
 * runs it in a fresh folder and records the exit status, the end of the output and a listing of
 * the folder. ContractBreach then works from such a record and the report alone, without touching
 * the disk. It does not look at the exit status, which shows up in Describe.
 */
#include "support/ReaderContract.h"

#include "hash/Sha256Incremental.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zpack::test {

namespace {

namespace fs = std::filesystem;

struct TReader {
    // Also the name of the reader's output folder and the key by which ContractBreach finds the
    // row again, so it must be unique and fit for a path.
    const char* Name;
    bool NamesAsReceiver; // reads names without bit 11 in CP866, as the receiver does
    // Returns the shell command that unpacks package into the folder; both paths must be quoted,
    // as the line goes through sh.
    std::string (*Line)(const std::string& package, const std::string& into);
};

const TReader kReaders[] = {
    {"unzip", false,
     [](const std::string& p, const std::string& d) { return "unzip -o -qq " + ShellQuote(p) + " -d " + ShellQuote(d); }},
    {"7z", false,
     [](const std::string& p, const std::string& d) {
         // 7z takes the folder joined to -o without a space, so the two are quoted as one
         // argument.
         return "7z x -y -bd -bso0 -bsp0 " + ShellQuote("-o" + d) + " " + ShellQuote(p);
     }},
    {"bsdtar", true,
     [](const std::string& p, const std::string& d) {
         return "bsdtar --options hdrcharset=CP866 -xf " + ShellQuote(p) + " -C " + ShellQuote(d);
     }},
    {"bsdtar-pipe", true,
     [](const std::string& p, const std::string& d) {
         // The shell reports the status of the last command in a pipe, so bsdtar's exit status is
         // the one recorded.
         return "cat " + ShellQuote(p) + " | bsdtar --options hdrcharset=CP866 -xf - -C " + ShellQuote(d);
     }},
    {"python", true,
     [](const std::string& p, const std::string& d) {
         return std::string("python3 -c ") +
                ShellQuote("import sys, zipfile\n"
                           "zipfile.ZipFile(sys.argv[1], metadata_encoding='cp866').extractall(sys.argv[2])") +
                " " + ShellQuote(p) + " " + ShellQuote(d);
     }},
};

std::string FileSha256(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    TSHA256Incremental digest;
    char buffer[65536];
    // The last block is usually short, which makes read fail although bytes arrived, hence the
    // gcount test. A file of 70000 bytes comes as 65536 and then 4464, and the third read gives 0
    // and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        digest.Update(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(in.gcount()));
    return digest.FinishUpperHex();
}

// The iterator does not descend through links to folders, so a link made by a package cannot lead
// the listing elsewhere. An error while stepping ends the walk and the items found so far are
// returned.
std::vector<TUnpacked> Listing(const fs::path& folder)
{
    std::vector<TUnpacked> items;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        TUnpacked item;
        item.Path = it->path().lexically_relative(folder).generic_string();
        // symlink_status looks at the link itself; status would follow it and report the kind of
        // its target.
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            item.Kind = 'l';
            item.Sha256 = fs::read_symlink(it->path(), error).string();
        } else if (fs::is_directory(status)) {
            item.Kind = 'd';
        } else if (fs::is_regular_file(status)) {
            item.Sha256 = FileSha256(it->path());
        } else {
            item.Kind = 's';
        }
        items.push_back(std::move(item));
    }
    // Directory order is unspecified; sorting makes listings and messages repeatable.
    std::sort(items.begin(), items.end(), [](const TUnpacked& a, const TUnpacked& b) { return a.Path < b.Path; });
    return items;
}

// True when no byte has its top bit set, and so for an empty text as well.
bool Ascii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

std::string DescribeItem(const TUnpacked& item)
{
    switch (item.Kind) {
    case 'f': return item.Path + " (" + item.Sha256.substr(0, 8) + ")";
    case 'd': return item.Path + "/";
    case 'l': return item.Path + " -> " + item.Sha256;
    default: return item.Path + " (not a file)";
    }
}

} // namespace

// The commands are joined with &&, so a status of 0 means that all were found and that Python
// could import zipfile.
bool EveryReaderPresent()
{
    return LinuxToolsAvailable() && RunCommand("command -v unzip && command -v 7z && command -v bsdtar && python3 -c 'import zipfile'") == 0;
}

std::vector<TReaderRun> UnpackWithEveryReader(const std::string& package, const std::string& folder)
{
    // The readers may run as nobody: the folder and a copy of the package are theirs to use,
    // and the folder that holds it (the test's own) lets them pass.
    const bool root = RunningAsRoot();
    const fs::path base(fs::path(folder).lexically_normal());
    fs::create_directories(base);
    fs::permissions(base, fs::perms::all);
    if (root)
        fs::permissions(base.parent_path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    const fs::path copy = base / "package.zip";
    fs::copy_file(package, copy, fs::copy_options::overwrite_existing);
    // Readable by all, because a reader running as another user could not open it otherwise.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<TReaderRun> runs;
    for (const TReader& reader : kReaders) {
        const fs::path into = base / reader.Name;
        // Clears what an earlier run left, which would otherwise be listed as unpacked by this
        // one.
        fs::remove_all(into);
        fs::create_directory(into);
        fs::permissions(into, fs::perms::all);
        // A bomb stops at 128 MiB a file, a reader that hangs after a minute.
        const std::string line = "ulimit -f 262144; " + reader.Line(copy.string(), into.string());
        // timeout stands outermost and covers the shell and its children. ulimit runs inside sh,
        // so the reader inherits it; its unit is 512 bytes, and 262144 of them make 128 MiB. The
        // empty input gives a program that asks a question an end of file instead of a wait.
        const std::string command = std::string("timeout 60 ") +
                                    (root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") + "sh -c " +
                                    ShellQuote(line) + " < /dev/null";
        TReaderRun run;
        run.Reader = reader.Name;
        run.Status = RunCommand(command, &run.Output);
        // Keeps the end of a long output: 1000 bytes become an ellipsis and the last 400.
        if (run.Output.size() > 400)
            run.Output = "…" + run.Output.substr(run.Output.size() - 400);
        run.Items = Listing(into);
        runs.push_back(std::move(run));
    }
    return runs;
}

// The checks go from coarse to fine: kinds and places, the count, entries matched by name, then
// those matched by content. The first breach found is returned.
std::string ContractBreach(const TPackageCheck& check, const TReaderRun& run)
{
    if (!check.Good())
        return {};
    for (const TUnpacked& item : run.Items) {
        if (item.Kind != 'f' || item.Path.find('/') != std::string::npos)
            return run.Reader + " unpacked " + DescribeItem(item) + ", which is no file at the top level";
    }
    // The lookups below start from the entries and would not notice an extra file, so the counts
    // are compared first.
    if (run.Items.size() != check.Entries.size())
        return run.Reader + " unpacked " + std::to_string(run.Items.size()) + " files of the " +
               std::to_string(check.Entries.size()) + " entries";
    // A run whose reader is not in the table counts as one that may change names.
    const bool namesAsReceiver =
        std::any_of(std::begin(kReaders), std::end(kReaders),
                    [&](const TReader& reader) { return run.Reader == reader.Name && reader.NamesAsReceiver; });
    // Marks files already claimed, so that two entries with equal bytes need two files in the
    // content match.
    std::vector<bool> taken(run.Items.size());
    std::vector<const TPackageEntryReport*> byContent;
    for (const TPackageEntryReport& entry : check.Entries) {
        if (!namesAsReceiver && !Ascii(entry.Name)) {
            // Put off until the name matches are done, so a content match cannot claim a file that
            // belongs to a named entry.
            byContent.push_back(&entry);
            continue;
        }
        const auto found = std::find_if(run.Items.begin(), run.Items.end(),
                                        [&](const TUnpacked& item) { return item.Path == entry.Name; });
        if (found == run.Items.end())
            return run.Reader + " unpacked no file «" + entry.Name + "»";
        if (found->Sha256 != entry.Sha256)
            return run.Reader + " unpacked «" + entry.Name + "» with other bytes (SHA-256 " + found->Sha256 + ")";
        taken[static_cast<std::size_t>(found - run.Items.begin())] = true;
    }
    for (const TPackageEntryReport* entry : byContent) {
        std::size_t i = 0;
        // Skips files that are claimed, have a pure ASCII name or hold other bytes. If two such
        // entries share a hash, the first takes the earlier file and the second must find another.
        while (i < run.Items.size() && (taken[i] || Ascii(run.Items[i].Path) || run.Items[i].Sha256 != entry->Sha256))
            ++i;
        if (i == run.Items.size())
            return run.Reader + " unpacked no file with the bytes of «" + entry->Name + "»";
        taken[i] = true;
    }
    return {};
}

std::string Describe(const TReaderRun& run)
{
    std::string text = run.Reader + ": exit " + std::to_string(run.Status) + ":";
    for (const TUnpacked& item : run.Items)
        text += " " + DescribeItem(item);
    return run.Items.empty() ? text + " nothing" : text;
}

} // namespace zpack::test
