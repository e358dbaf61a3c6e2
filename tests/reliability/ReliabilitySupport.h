// Helpers of the reliability tests: the rows of docs/reliability.md, file systems mounted
// for one test, zpack-cli and other programs run as children, and packages read back by
// tools that share no code with zpack.
#pragma once

#include "support/TestSupport.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zpack::test {

// What a case leaves on disk once the command has ended. Each value has one sentence in the
// documentation and one check (ExpectRemains).
enum class TRemains {
    rmSaved, // the new package at the chosen path
    rmSavedWithout, // the new package, without the refused request file
    rmOldKept, // the older package at the chosen path, byte for byte
    rmNothing, // no file at the chosen path
    rmFolderKept, // the folder at the chosen path, unchanged
    rmKilledBuild, // a killed build: older package kept, private folder left in $TMPDIR
    rmKilledSave, // a killed save: as above, nothing beside the chosen path (an unnamed file)
    rmKilledSaveNamed, // the same without unnamed files: the save's hidden temporary file beside it
    rmArchive, // the writer alone: its archive, whole, every item in it
    rmArchiveWithout, // the writer alone: its archive, whole, without the failed item
};

const char* RemainsText(TRemains remains);

// One row of the table in docs/reliability.md: what was tried, what the operator sees
// (Message: the exact text; empty when none is shown), what remains.
struct TDocRow {
    const char* Case;
    const char* Message;
    TRemains Remains;
};

// Rows are registered at static initialisation by the files whose tests prove them, and
// listed by group rank, then in the order of their table.
struct TDocGroupRow {
    int Rank;
    std::string Group;
    TDocRow Row;
};
bool AddDocRows(int rank, const char* group, const std::vector<TDocRow>& rows);
const std::vector<TDocGroupRow>& DocRows();

// Registers the Doc member of every case of a table.
template <typename Case, std::size_t N> bool RegisterDocRows(int rank, const char* group, const Case (&cases)[N])
{
    std::vector<TDocRow> rows;
    for (const Case& c : cases)
        rows.push_back(c.Doc);
    return AddDocRows(rank, group, rows);
}

// The table as markdown, the way docs/reliability.md carries it between its markers.
std::string DocTable();

// Replaces every "{key}" in text by its value.
std::string Expand(std::string text, const std::map<std::string, std::string>& values);

// A tmpfs of the given size mounted on folder (created if missing) for the life of the
// object. Mounting needs root; Mounted() is false and Reason() says why otherwise.
class TTmpfsMount {
public:
    TTmpfsMount(const std::string& folder, std::uint64_t sizeBytes);
    ~TTmpfsMount();
    TTmpfsMount(const TTmpfsMount&) = delete;
    TTmpfsMount& operator=(const TTmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    // Makes the mount read-only (or writable again).
    bool Remount(bool readOnly);

private:
    std::string folder_;
    bool mounted_ = false;
    std::string reason_;
};

// The result of a program run as a child.
struct TRunResult {
    int Status = -1; // exit status; 128 + signal number when killed
    std::string Out;
    std::string Err;
};

// Runs zpack-cli in folder with TMPDIR set, each argument passed as it is (no shell
// word splitting), and a hard time limit after which the child is killed (Status 137).
TRunResult RunCli(const std::string& folder, const std::string& tmpdir, const std::vector<std::string>& arguments,
                  int timeoutSeconds = 120);

// A child process whose standard output the test reads line by line.
class TChild {
public:
    // Starts program with arguments (argv[0] is program) and the extra environment entries
    // ("NAME=value"); stdout comes back through a pipe, stderr goes to errFile.
    TChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
           const std::string& errFile);
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    pid_t Pid() const { return pid_; }
    // The next line of its standard output, without the line break; empty on timeout or end.
    std::string ReadLine(int timeoutMs);
    void Kill(int signal);
    // Waits for the end; returns the exit status, or 128 + signal.
    int Wait();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
    bool waited_ = false;
};

// Every file and folder under folder (recursively): relative path -> content, "<folder>"
// for a folder, "<other>" for anything else.
std::map<std::string, std::string> Snapshot(const std::string& folder);

// A package as independent tools read it: Python's zipfile with names decoded from CP866
// (the writer's code page), xml.etree for the manifest, and `unzip -t`.
struct TPackageView {
    std::string Error; // set when Python could not read it at all
    bool UnzipOk = false; // `unzip -t` accepts it
    bool CrcOk = false; // zipfile.testzip() found no bad member
    std::vector<std::string> Names; // UTF-8, central directory order
    std::map<std::string, std::string> Sha256; // name -> lower-case SHA-256 of its bytes
    std::map<std::string, std::uint64_t> Sizes; // name -> uncompressed size
    std::map<std::string, std::string> Root; // the manifest root's attributes
    std::vector<std::string> ManifestFiles; // FileName of each File element
};
TPackageView ReadPackageView(const std::string& zipPath);

// A test folder laid out for zpack-cli: in/ for the inputs, out/ for the package and tmp/
// as its $TMPDIR. All three are created.
struct TCliFolders {
    TCliFolders();
    // zpack-cli run in Dir with TMPDIR=Tmp.
    TRunResult Run(const std::vector<std::string>& arguments, int timeoutSeconds = 120) const;

    TTestDir Dir;
    std::string In = Dir / "in/";
    std::string Out = Dir / "out/";
    std::string Tmp = Dir / "tmp/";
};

// Checks what a command that ended normally left: per remains, the package at dest (read
// back by independent tools), or the output folder exactly as snapshot before; and always
// an empty $TMPDIR and no hidden temporary file of the save beside dest.
void ExpectRemains(TRemains remains, const std::string& dest, const std::string& outFolder,
                   const std::map<std::string, std::string>& before, const std::string& tmpdir);

// Deterministic bytes that deflate cannot shrink much.
std::string NoisyBytes(std::size_t count, std::uint32_t seed);

// Creates a FIFO, a listening-less UNIX socket file, or a symbolic link.
void MakeFifo(const std::string& path);
void MakeSocketFile(const std::string& path);
void MakeSymlink(const std::string& target, const std::string& path);

} // namespace zpack::test
