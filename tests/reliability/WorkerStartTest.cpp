// A worker's thread cannot be started: nothing runs on the command's own thread instead,
// where it would keep the window from answering for as long as it takes. The archive
// worker's: the archive error, no save offered. The save's: nothing saved, the system's text.
#include "BuildCommandFixture.h"
#include "ReliabilitySupport.h"


#include <optional>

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
     {"the thread of the save to the chosen path cannot be started: nothing is saved there, the system's text is "
      "shown",
      "Resource temporarily unavailable", TRemains::rmOldKept}},
};

const bool kRows = RegisterDocRows(25, "The worker threads (headless command)", kWorkerCases);

TEST_F(BuildCommandFixture, AWorkerThreadThatCannotStartIsAnArchiveError)
{
    const std::string dest = out_ + "p.zip";
    WriteFile(dest, "an older package");
    const auto before = Snapshot(out_);
    ui_.Answer = dest;
    {
        const TNoWorkerThreads noThreads;
        EXPECT_FALSE(RunBuild(Selections()));
    }
    EXPECT_EQ(ui_.Calls, (std::vector<std::string>{"DisableCommands", "SetBusyIndicator(true)",
                                                   "ShowMessage(" + std::string(kWorkerCases[0].Doc.Message) + ")",
                                                   "SetBusyIndicator(false)", "EnableCommands"}));
    ExpectRemains(kWorkerCases[0].Doc.Remains, dest, out_, before, temp_);
    ExpectCleanEnd(false);
}

TEST_F(BuildCommandFixture, ASaveThreadThatCannotStartSavesNothing)
{
    const std::string dest = out_ + "p.zip";
    WriteFile(dest, "an older package");
    const auto before = Snapshot(out_);
    ui_.Answer = dest;
    std::optional<TNoWorkerThreads> noThreads;
    ui_.OnAsk = [&] {
        noThreads.emplace();
        return dest;
    };
    EXPECT_FALSE(RunBuild(Selections()));
    noThreads.reset();
    EXPECT_EQ(ui_.Calls, CallsOfASave(dest, kWorkerCases[1].Doc.Message));
    ExpectRemains(kWorkerCases[1].Doc.Remains, dest, out_, before, temp_);
    ExpectCleanEnd(false);
}

} // namespace
} // namespace zpack::test
