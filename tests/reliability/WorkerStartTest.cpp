// The archive worker's thread cannot be started: QThread::start only warns then, and a
// command that waited for the worker's word would wait forever with the window busy.
#include "BuildCommandFixture.h"
#include "ReliabilitySupport.h"

#include "package/ZipThread.h"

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
};

const bool kRows = RegisterDocRows(25, "The archive worker (headless command)", kWorkerCases);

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

} // namespace
} // namespace zpack::test
