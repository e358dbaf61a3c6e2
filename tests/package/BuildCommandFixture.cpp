/*
 * Drives the build command without a window: a fake UI records what the command calls, and a
 * fixture prepares the input files, the folders and the checks around it. The constructor points
 * TMPDIR at a folder of the test before a run, so leftovers can be found by listing that folder.
 * UI calls go to one plain list, while progress reports have their own list behind a mutex,
 * because they may come from a worker. After a run, tests compare the recorded calls with the
 * expected lists built here and finish with the clean-end check.
 */
#include "BuildCommandFixture.h"

#include "platform/WorkerThread.h"
#include "platform/TempFolder.h"

#include <algorithm>
#include <filesystem>

namespace zpack::test {

// The call is recorded before OnAsk runs, so the hook already finds it in Calls. An empty result
// stands for a cancelled dialog, which is also what an unset Answer gives.
std::string TFakeBuildUi::AskSavePath(const TSaveDialogSettings& settings)
{
    Record("AskSavePath");
    Settings = settings;
    return OnAsk ? OnAsk() : Answer;
}

void TFakeBuildUi::SetBusyIndicator(bool visible)
{
    Record(visible ? "SetBusyIndicator(true)" : "SetBusyIndicator(false)");
    if (visible && OnBusyShown)
        OnBusyShown();
}

void TFakeBuildUi::WaitForWorker(TWorkerEnd& end)
{
    // The hook runs before the blocking wait, so it can act while the worker is still busy.
    if (WhileWaiting)
        WhileWaiting();
    end.Wait();
}

void TFakeBuildUi::ItemProgress(const std::string& archiveName, int itemPercent, int totalPercent)
{
    // commandThread_ is taken when the fake is constructed, so the fixture must be created on the
    // thread that runs the command.
    const bool onMain = std::this_thread::get_id() == commandThread_;
    {
        const std::lock_guard lock(progressMutex_);
        progressCalls_.push_back({archiveName, itemPercent, totalPercent, onMain});
    }
    // Called after the lock is released: a hook may call ProgressCalls(), which would deadlock on
    // the same non-recursive mutex.
    if (OnProgress)
        OnProgress(archiveName, itemPercent, totalPercent);
}

std::vector<TFakeBuildUi::TProgressCall> TFakeBuildUi::ProgressCalls() const
{
    const std::lock_guard lock(progressMutex_);
    return progressCalls_;
}

BuildCommandFixture::BuildCommandFixture()
{
    std::filesystem::create_directories(temp_);
    std::filesystem::create_directories(dir_ / "in");
    std::filesystem::create_directories(out_);
    tmpdir_.emplace("TMPDIR", temp_);
    // Enough data for several blocks of the writer, and bytes that do not compress away.
    std::string scan;
    // i / 13 shifts the pattern every 13 bytes, so it does not simply repeat every 256: i = 13
    // gives 102947 + 1, whose low byte is 36. The unsigned product stays below 2^32 up to the last
    // i.
    for (unsigned i = 0; i < 300000; ++i)
        scan += static_cast<char>((i * 7919 + i / 13) & 0xff);
    WriteFile(scan_, scan);
    WriteFile(requestA_, "request A");
    WriteFile(requestB_, "request B, a little longer");
    command_.OnFinished = [this](bool saved) { finished_.push_back(saved); };
}

TBuildSelections BuildCommandFixture::Selections() const
{
    return {scan_, {requestA_, requestB_}, -1, {}};
}

bool BuildCommandFixture::RunBuild(const TBuildSelections& selections)
{
    return command_.Run(selections);
}

std::string BuildCommandFixture::BuildFolder() const
{
    return command_.BuildFolder();
}

std::vector<std::string> BuildCommandFixture::BuildFolderNames() const
{
    return ListFolder(BuildFolder());
}

std::string BuildCommandFixture::ArchivePath() const
{
    for (const std::string& name : BuildFolderNames()) {
        // Matches by prefix because the rest of the name holds the build time. Callers read an
        // empty result as "no archive now".
        if (name.rfind("Z_", 0) == 0)
            return BuildFolder() + name;
    }
    return {};
}

void BuildCommandFixture::BuildOnAnotherFileSystem()
{
    {
        // This override lasts just until the folder under /dev/shm is made. TMPDIR is then set to
        // that folder, which must happen before RunBuild.
        const TEnvOverride shm("TMPDIR", std::string("/dev/shm/"));
        otherFileSystem_.emplace("zpack-test-");
    }
    tmpdir_.emplace("TMPDIR", otherFileSystem_->Path());
}

std::vector<std::string> BuildCommandFixture::CallsUpToTheSaveDialog()
{
    return {"DisableCommands", "SetBusyIndicator(true)", "SetBusyIndicator(false)", "EnableCommands", "AskSavePath"};
}

std::vector<std::string> BuildCommandFixture::CallsOfTheCopy()
{
    return {"DisableCommands", "SetBusyIndicator(true)", "SetBusyIndicator(false)", "EnableCommands"};
}

std::vector<std::string> BuildCommandFixture::CallsOfASave(const std::string& dest, const std::string& error)
{
    std::vector<std::string> calls = CallsUpToTheSaveDialog();
    for (std::string& call : CallsOfTheCopy())
        calls.push_back(std::move(call));
    calls.push_back("RevealFile(" + dest + ")");
    if (!error.empty())
        calls.push_back("ShowError(" + error + ")");
    return calls;
}

// Fits a fixture that has run one command: finished_ collects the end of each run, so a second run
// would fail the comparison.
void BuildCommandFixture::ExpectCleanEnd(bool saved) const
{
    EXPECT_FALSE(command_.Busy());
    EXPECT_FALSE(command_.Running());
    EXPECT_EQ(finished_, std::vector<bool>{saved});
    const auto& calls = ui_.Calls;
    const auto count = [&calls](const char* name) { return std::count(calls.begin(), calls.end(), name); };
    // A private folder exactly when the selections passed (the commands were disabled
    // then); it went with both temporary files, and no other folder was left.
    EXPECT_EQ(command_.BuildFolder().empty(), count("DisableCommands") == 0) << BuildFolder();
    EXPECT_FALSE(std::filesystem::exists(BuildFolder())) << BuildFolder();
    EXPECT_EQ(ListFolder(temp_), std::vector<std::string>{});
    if (otherFileSystem_) {
        EXPECT_EQ(ListFolder(otherFileSystem_->Path()), std::vector<std::string>{});
    }

    EXPECT_EQ(count("DisableCommands"), count("EnableCommands"));
    EXPECT_EQ(count("SetBusyIndicator(true)"), count("SetBusyIndicator(false)"));
    const auto lastDisable = std::find(calls.rbegin(), calls.rend(), "DisableCommands");
    const auto lastEnable = std::find(calls.rbegin(), calls.rend(), "EnableCommands");
    // These are reverse iterators, so the smaller one is the later call. With no DisableCommands
    // at all, the first condition passes.
    EXPECT_TRUE(lastDisable == calls.rend() || lastEnable < lastDisable) << "the commands stay disabled";
}

} // namespace zpack::test
