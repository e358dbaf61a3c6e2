/*
 * Collects the rows of a documentation table and renders them as markdown, and runs programs as
 * child processes and judges what they leave on disk. Rows come in through AddDocRows during
 * static initialisation, and DocTable reads them through DocRows, which sorts the shared list
 * first. RunCli and TChild both start their process with Spawn and translate its end with
 * StatusOf; the first waits under a deadline, the second hands out output while the child still
 * runs. For the file checks a test takes a Snapshot before the command, and ExpectRemains then
 * compares the folder with it or has ReadPackageView read the new package.
 */
#include "ReliabilitySupport.h"

#include "BuildRunTestSupport.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zpack::test {

const char* RemainsText(TRemains remains)
{
    switch (remains) {
    case TRemains::rmSaved:
        return "the new package at the chosen path";
    case TRemains::rmSavedWithout:
        return "the new package at the chosen path, without the refused file (its manifest does not list it)";
    case TRemains::rmOldKept:
        return "the older package at the chosen path, byte for byte";
    case TRemains::rmNothing:
        return "no file at the chosen path";
    case TRemains::rmFolderKept:
        return "the folder at the chosen path, unchanged";
    case TRemains::rmKilledBuild:
        return "the older package, byte for byte; the build's private folder zpack-build-XXXXXX stays in "
               "$TMPDIR (a killed process cannot clean up)";
    case TRemains::rmArchive:
        return "the writer's archive, whole, holding every item";
    case TRemains::rmArchiveWithout:
        return "the writer's archive, whole (unzip -t, zipfile), without the changed item";
    case TRemains::rmKilledSave:
        return "the older package, byte for byte, and nothing beside it: the save's file has no name before it is "
               "complete; the build's private folder stays in $TMPDIR (a killed process cannot clean up)";
    case TRemains::rmKilledSaveNamed:
        return "the older package, byte for byte; beside it the save's partial hidden file .zpack-XXXXXXXX.tmp, "
               "and the build's private folder in $TMPDIR (a killed process cannot clean up)";
    }
    // Reached only for a value outside the enumeration, since each enumerator returns above. With
    // no default label, a compiler can warn when a new enumerator has no sentence here.
    return "?";
}

namespace {

// The list is built on the first call, because static initialisers in different source files run
// in no fixed order and the first registration may come before this file's own globals exist.
std::vector<TDocGroupRow>& Rows()
{
    static std::vector<TDocGroupRow> rows;
    return rows;
}

// Table cells hold no line breaks and no bars.
std::string Cell(const std::string& text)
{
    std::string cell;
    for (char c : text) {
        // A carriage return stays visible as the two characters \r, while a newline becomes a
        // break inside the cell: a bar, a CR and an LF come out as \|, \r and <br>.
        if (c == '|')
            cell += "\\|";
        else if (c == '\n')
            cell += "<br>";
        else if (c == '\r')
            cell += "\\r";
        else
            cell += c;
    }
    return cell;
}

// Rows of the build command say what happened to its temporary files.
bool IsCommandThatCleansUp(TRemains remains)
{
    // A list of exceptions: a new enumerator counts as cleaning up, and gets that phrase in the
    // table, unless it is added here.
    return remains != TRemains::rmKilledBuild && remains != TRemains::rmKilledSave &&
           remains != TRemains::rmKilledSaveNamed && remains != TRemains::rmArchive &&
           remains != TRemains::rmArchiveWithout;
}

} // namespace

// The constant result lets a namespace-scope variable be initialised by the call, which is what
// makes registration happen without anyone calling it from main.
bool AddDocRows(int rank, const char* group, const std::vector<TDocRow>& rows)
{
    for (const TDocRow& row : rows)
        Rows().push_back({rank, group, row});
    return true;
}

const std::vector<TDocGroupRow>& DocRows()
{
    // The stable sort keeps rows of equal rank in the order they were registered, so each table
    // keeps its own order. It runs on every call, so rows added since the last one find their
    // place too. The result refers to the shared list itself, so a later AddDocRows can invalidate
    // references to its rows.
    std::stable_sort(Rows().begin(), Rows().end(),
                     [](const TDocGroupRow& a, const TDocGroupRow& b) { return a.Rank < b.Rank; });
    return Rows();
}

std::string DocTable()
{
    std::string table;
    std::string group;
    for (const TDocGroupRow& row : DocRows()) {
        // A heading is written whenever the group name differs from the previous row's, so this
        // relies on the rows of a group being adjacent: A, A, B gives two headings, but A, B, A
        // would give three.
        if (row.Group != group) {
            group = row.Group;
            table += "\n### " + group + "\n\n";
            table += "| case | what the operator sees | what remains on disk |\n|---|---|---|\n";
        }
        // Message must not be null, as its first character is read here. For the writer's own
        // cases and the killed ones this text is replaced below.
        std::string seen = *row.Row.Message == '\0' ? std::string("no message") : "`" + Cell(row.Row.Message) + "`";
        // The writer alone has no operator: what its caller sees is its result.
        if (row.Row.Remains == TRemains::rmArchive)
            seen = "the result `abrDone`";
        else if (row.Row.Remains == TRemains::rmArchiveWithout)
            seen = "the result `abrPartial`";
        else if (row.Row.Remains == TRemains::rmKilledBuild || row.Row.Remains == TRemains::rmKilledSave ||
                 row.Row.Remains == TRemains::rmKilledSaveNamed)
            seen = "nothing: the process is gone";
        std::string remains = RemainsText(row.Row.Remains);
        if (IsCommandThatCleansUp(row.Row.Remains))
            remains += "; no temporary file or folder";
        table += "| " + Cell(row.Row.Case) + " | " + seen + " | " + Cell(remains) + " |\n";
    }
    return table;
}

std::string Expand(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [key, value] : values) {
        const std::string name = "{" + key + "}";
        // The search resumes behind the inserted value, so a value that contains its own key
        // cannot loop forever. Keys are handled in map order, so a later key is still replaced
        // inside an earlier value: with a = "{b}" and b = "1", "{a}" becomes "1", but with a = "1"
        // and b = "{a}", "{b}" ends as "{a}".
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    }
    return text;
}

// A missing privilege or a failed mount does not throw; mounted_ stays false and the caller is
// expected to ask. The folder is created in either case.
TTmpfsMount::TTmpfsMount(const std::string& folder, std::uint64_t sizeBytes) : folder_(folder)
{
    std::filesystem::create_directories(folder);
    if (::geteuid() != 0) {
        reason_ = "mounting a tmpfs needs root";
        return;
    }
    std::string output;
    const int status = RunCommand(
        "mount -t tmpfs -o size=" + std::to_string(sizeBytes) + ",mode=0755 tmpfs " + ShellQuote(folder), &output);
    mounted_ = status == 0;
    if (!mounted_)
        reason_ = "mount -t tmpfs failed: " + output;
}

TTmpfsMount::~TTmpfsMount()
{
    // A plain umount fails while something still uses the mount; the lazy one then detaches it
    // from the tree at once and lets the kernel release it later.
    if (mounted_ && RunCommand("umount " + ShellQuote(folder_)) != 0)
        RunCommand("umount -l " + ShellQuote(folder_));
}

bool TTmpfsMount::Remount(bool readOnly)
{
    // Only the mount's flag changes, the files in it stay. Switching to read-only fails while a
    // file there is open for writing, so close such files first.
    return mounted_ &&
           RunCommand(std::string("mount -o remount,") + (readOnly ? "ro " : "rw ") + ShellQuote(folder_)) == 0;
}

namespace {

// The pointers lead into the caller's strings, so that vector must stay alive and unchanged for as
// long as the result is used. The closing null is how posix_spawn finds the end of the array.
std::vector<char*> CStrings(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The process's environment with the given entries added or replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Only the part before '=' is compared. An inherited TMPDIR is left out when extra holds
        // "TMPDIR=/x", because with two entries of one name it would depend on the child which of
        // them counts.
        const bool replaced = std::any_of(extra.begin(), extra.end(),
                                          [&name](const std::string& x) { return x.substr(0, x.find('=')) == name; });
        if (!replaced)
            entries.push_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// A stdoutFd of zero or more becomes the child's standard output and outFile is ignored; with -1
// the output goes to outFile. The caller owns the returned process and has to wait for it.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, const std::string& folder,
            int stdoutFd, const std::string& outFile, const std::string& errFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicate made by dup2 does not inherit the close-on-exec flag, so a pipe end opened
    // with O_CLOEXEC reaches the program as descriptor 1 and nowhere else.
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so relative outFile and errFile paths are
    // opened from the parent's folder, before the change of directory.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> env = EnvironmentWith(environment);
    std::vector<char*> args = CStrings(argv);
    std::vector<char*> envp = CStrings(env);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a path. It returns the error number
    // instead of setting errno, hence the strerror(error) below.
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

// Follows the shell's convention: exit(3) gives 3, and death by SIGKILL, signal 9, gives 128 + 9 =
// 137.
int StatusOf(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

} // namespace

TRunResult RunCli(const std::string& folder, const std::string& tmpdir, const std::vector<std::string>& arguments,
                  int timeoutSeconds)
{
    std::vector<std::string> argv{ZPACK_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Files rather than pipes take the output, because nobody reads while the loop below polls,
    // and a child that filled a pipe would block until the deadline. The names are fixed, so two
    // runs in one folder must not overlap.
    const std::string outFile = IncludeTrailingPathDelimiter(folder) + ".cli-stdout";
    const std::string errFile = IncludeTrailingPathDelimiter(folder) + ".cli-stderr";
    const pid_t pid = Spawn(argv, {"TMPDIR=" + tmpdir, "LC_ALL=C.UTF-8"}, folder, -1, outFile, errFile);

    TRunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int raw = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid)
            break;
        // Tested after waitpid, so a child that has already ended is never treated as late. Should
        // it end just before the kill, the blocking wait still collects its real status.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.Status = StatusOf(raw);
    result.Out = ReadFile(outFile);
    result.Err = ReadFile(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return result;
}

TChild::TChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& errFile)
{
    int fds[2];
    // Close-on-exec keeps both ends out of children started elsewhere. A stray copy of the write
    // end would keep the pipe open and hide the end of this child's output.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The destructor does not run when a constructor throws, so both ends are closed here by hand.
    // On success the parent closes its write end as well, or read would never report the end of
    // the output.
    try {
        pid_ = Spawn(argv, environment, {}, fds[1], {}, errFile);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    out_ = fds[0];
}

TChild::~TChild()
{
    // A child that waits forever would block Wait, so it is killed first. Waiting afterwards keeps
    // it from staying behind as a zombie.
    if (!waited_) {
        Kill(SIGKILL);
        Wait();
    }
    if (out_ >= 0)
        ::close(out_);
}

std::string TChild::ReadLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One read may bring several lines or part of one, so the buffer is searched before
        // reading again. After a chunk "one\ntwo" the call returns "one" and "two" stays for the
        // next call, which needs its line break before returning it.
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        // The deadline covers the whole call: output that trickles in without a line break does
        // not extend it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return {};
        pollfd pfd{out_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return {};
        char chunk[512];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

void TChild::Kill(int signal)
{
    // Once the child has been waited for, the system may give its number to another process, so no
    // signal is sent any more.
    if (pid_ > 0 && !waited_)
        ::kill(pid_, signal);
}

int TChild::Wait()
{
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    // From here on Kill and the destructor leave the process alone.
    waited_ = true;
    return StatusOf(raw);
}

std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    // The error code replaces exceptions: a folder that does not exist gives an empty map.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = std::filesystem::relative(it->path(), folder).string();
        // Links are tested first because the other checks follow them, and a link to a file would
        // be recorded with its target's content.
        if (it->is_symlink())
            files[relative] = "<link>";
        else if (it->is_regular_file())
            files[relative] = ReadFile(it->path().string());
        else if (it->is_directory())
            files[relative] = "<folder>";
        else
            files[relative] = "<other>";
    }
    return files;
}

namespace {

// zipfile decodes names without the UTF-8 flag as given; the writer uses CP866.
constexpr const char* kViewScript = R"(
import hashlib, zipfile
import xml.etree.ElementTree as ET
ns = "{http://tempuri.org/XMLSchema.xsd}"
with zipfile.ZipFile(sys.argv[1], metadata_encoding="cp866") as z:
    infos = z.infolist()
    bad = z.testzip()
    out("bad", "" if bad is None else bad)
    for i in infos:
        out("name", i.filename)
        out("size", i.filename, i.file_size)
        h = hashlib.sha256()
        with z.open(i) as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                h.update(block)
        out("sha", i.filename, h.hexdigest())
    if "FileList.xml" in [i.filename for i in infos]:
        root = ET.fromstring(z.read("FileList.xml"))
        for k, v in root.attrib.items():
            out("attr", k, v)
        for f in root.findall(ns + "File"):
            out("file", f.get("FileName"))
)";

} // namespace

TPackageView ReadPackageView(const std::string& zipPath)
{
    TPackageView view;
    view.UnzipOk = RunCommand("unzip -tqq " + ShellQuote(zipPath)) == 0;
    const auto records = RunRecordScript(kViewScript, zipPath, view.Error);
    for (const auto& [tag, fields] : records) {
        // testzip's result arrives as an empty field when no member was bad, so CrcOk becomes true
        // only on that record and stays false when the script never sent it. If two entries share
        // a name, Names holds both, while Sizes and Sha256 keep the last.
        if (tag == "bad")
            view.CrcOk = fields[0].empty();
        else if (tag == "name")
            view.Names.push_back(fields[0]);
        else if (tag == "size")
            view.Sizes[fields[0]] = std::stoull(fields.at(1));
        else if (tag == "sha")
            view.Sha256[fields[0]] = fields.at(1);
        else if (tag == "attr")
            view.Root[fields[0]] = fields.size() > 1 ? fields[1] : std::string();
        else if (tag == "file")
            view.ManifestFiles.push_back(fields[0]);
    }
    return view;
}

TCliFolders::TCliFolders()
{
    for (const std::string& folder : {In, Out, Tmp})
        std::filesystem::create_directories(folder);
}

TRunResult TCliFolders::Run(const std::vector<std::string>& arguments, int timeoutSeconds) const
{
    // Running in Dir puts the captured output files outside out/ and tmp/, where they cannot
    // disturb the checks of those folders.
    return RunCli(Dir.Path(), Tmp, arguments, timeoutSeconds);
}

// The map before must be a Snapshot of outFolder itself, taken ahead of the command, since its
// keys are paths relative to that folder.
void ExpectRemains(TRemains remains, const std::string& dest, const std::string& outFolder,
                   const std::map<std::string, std::string>& before, const std::string& tmpdir)
{
    std::vector<std::string> temporary;
    // Names only: the folder may hold a package of several GiB.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outFolder)) {
        const std::string name = std::filesystem::relative(entry.path(), outFolder).string();
        if (ExtractFileName(name).rfind(".zpack-", 0) == 0)
            temporary.push_back(name);
    }
    EXPECT_EQ(temporary, std::vector<std::string>{}) << "the save's temporary file beside " << dest;
    EXPECT_EQ(Snapshot(tmpdir), (std::map<std::string, std::string>{})) << "left in $TMPDIR " << tmpdir;

    switch (remains) {
    case TRemains::rmSaved:
    case TRemains::rmSavedWithout: {
        ASSERT_TRUE(std::filesystem::is_regular_file(dest)) << dest;
        // Both outcomes are checked alike for a readable, intact package; which entries it holds
        // is for the calling test to compare.
        const TPackageView view = ReadPackageView(dest);
        EXPECT_EQ(view.Error, "");
        EXPECT_TRUE(view.UnzipOk) << dest;
        EXPECT_TRUE(view.CrcOk) << dest;
        break;
    }
    case TRemains::rmOldKept:
        // Without an older package in before, the comparison below would also pass on a folder
        // that was empty all along.
        EXPECT_TRUE(before.count(std::filesystem::relative(dest, outFolder).string()) == 1)
            << "the case needs an older package at " << dest;
        EXPECT_EQ(Snapshot(outFolder), before);
        break;
    case TRemains::rmNothing:
        // symlink_status looks at the link itself, so a dangling link at dest counts as something
        // left there, where a plain exists would follow it and find nothing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dest))) << dest;
        EXPECT_EQ(Snapshot(outFolder), before);
        break;
    case TRemains::rmFolderKept:
        EXPECT_TRUE(std::filesystem::is_directory(dest)) << dest;
        EXPECT_EQ(Snapshot(outFolder), before);
        break;
    case TRemains::rmKilledBuild:
    case TRemains::rmKilledSave:
    case TRemains::rmKilledSaveNamed:
    case TRemains::rmArchive:
    case TRemains::rmArchiveWithout:
        // These cases leave files in $TMPDIR or involve no command at all, so the common checks do
        // not fit them and ending up here fails the test.
        ADD_FAILURE() << "checked by the case's own test";
        break;
    }
}


std::string NoisyBytes(std::size_t count, std::uint32_t seed)
{
    std::string bytes(count, '\0');
    // Multiplying spreads neighbouring seeds far apart, and the added 1 gives seed 0 a non-zero
    // start, as this generator never leaves zero. Seed 0 starts with x = 1, which the three steps
    // turn into 0x2001, 0x2001 and 0x42021, so the first byte is 0x21.
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x & 0xff);
    }
    return bytes;
}

void MakeFifo(const std::string& path)
{
    if (::mkfifo(path.c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
}

void MakeSocketFile(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero has to fit as well, so a path exactly as long as sun_path is refused
    // before the copy.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Saved at once, because close may overwrite errno before the message is built.
    const int error = errno;
    if (fd >= 0)
        ::close(fd); // the socket file stays, with nobody listening
    if (!bound)
        throw std::runtime_error("bind " + path + ": " + std::strerror(error));
}

void MakeSymlink(const std::string& target, const std::string& path)
{
    // The target is stored as given and need not exist; a relative one is resolved from the link's
    // own folder.
    std::filesystem::create_symlink(target, path);
}

} // namespace zpack::test
