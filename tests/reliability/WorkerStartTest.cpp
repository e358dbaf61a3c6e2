// A worker's thread cannot be started. The archive worker's: QThread::start only warns then,
// and a command that waited for the worker's word would wait forever with the window busy. The
// copy's: the package is still saved.
#include "BuildCommandFixture.h"
#include "ReliabilitySupport.h"

#include "package/ZipThread.h"

#include <system_error>

namespace zpack::test {
namespace {

struct TWorkerCase {
    const char* Name;
    TDocRow Doc;
};

const TWorkerCase kWorkerCases[] = {
    {"ThreadNotStarted",
     {"the archive worker's thread cannot be started (the system makes no more threads): the command does not wait "
      "for it, the save is not offered",
      "Ошибка архивирования!", TRemains::rmOldKept}},
    {"SaveThreadNotStarted",
     {"the thread of the copy to the chosen path cannot be started: the package is copied on the command's own "
      "thread, the window not answering meanwhile",
      "", TRemains::rmSaved}},
};

const bool kRows = RegisterDocRows(25, "The worker threads (headless command)", kWorkerCases);

TEST_F(BuildCommandFixture, AWorkerThreadThatCannotStartIsAnArchiveError)
{
    const std::string dest = out_ + "p.zip";
    WriteFile(dest, "an older package");
    const auto before = Snapshot(out_);
    ui_.Answer = Q(dest);
    {
        const TThreadStartOverride restore;
        TZipThread::OnStartThread = [](QThread&) {}; // as QThread::start when no thread can be made
        EXPECT_FALSE(RunBuild(Selections()));
    }
    EXPECT_EQ(ui_.Calls, (std::vector<std::string>{"DisableCommands", "SetBusyIndicator(true)",
                                                   "ShowMessage(" + std::string(kWorkerCases[0].Doc.Message) + ")",
                                                   "SetBusyIndicator(false)", "EnableCommands"}));
    ExpectRemains(kWorkerCases[0].Doc.Remains, dest, out_, before, temp_);
    ExpectCleanEnd(false);
}

TEST_F(BuildCommandFixture, ASaveThreadThatCannotStartStillSavesThePackage)
{
    const std::string dest = out_ + "p.zip";
    WriteFile(dest, "an older package");
    const auto before = Snapshot(out_);
    ui_.Answer = Q(dest);
    int starts = 0;
    command_.OnStartSaveThread = [&starts] {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    EXPECT_TRUE(RunBuild(Selections()));
    EXPECT_EQ(starts, 2) << "the copy, then the commit";
    EXPECT_EQ(ui_.Calls, CallsOfASave(dest));
    ExpectRemains(kWorkerCases[1].Doc.Remains, dest, out_, before, temp_);
    ExpectCleanEnd(true);
}

} // namespace
} // namespace zpack::test
