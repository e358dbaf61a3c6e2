// Cancelling a running build: the archive stops at the worker's next progress step, the
// command cleans up as after a failure, offers no save and reports nothing.
#include "BuildCommandFixture.h"

#include <atomic>
#include <cstring>
#include <random>

namespace zpack::test {
namespace {

// Where the cancel comes from.
enum class TCancelFrom {
    BeforeTheWorker,  // when the busy bar appears, before the worker starts
    AProgressStep,    // inside the worker's progress report, in the middle of the scan
    TheWindowThread,  // from the thread that waits for the worker, while it waits
};

struct TCancelCase {
    const char* Name;
    TCancelFrom From;
    bool WantsProgress;
};

std::ostream& operator<<(std::ostream& out, const TCancelCase& c)
{
    return out << c.Name;
}

class BuildCancelTest : public BuildCommandFixture, public ::testing::WithParamInterface<TCancelCase> {
protected:
    BuildCancelTest()
    {
        // One big item that does not compress: the writer reports progress every 64 KiB of
        // output, so the build is still inside the scan when a cancel arrives.
        std::vector<std::uint8_t> scan(24u << 20);
        std::mt19937_64 random(7);
        for (std::size_t i = 0; i < scan.size(); i += 8) {
            const std::uint64_t bits = random();
            std::memcpy(&scan[i], &bits, 8);
        }
        WriteFile(scan_, scan);
    }
};

TEST_P(BuildCancelTest, StopsAtTheNextProgressStepAndEndsSilently)
{
    const TCancelCase& c = GetParam();
    ui_.Progress = c.WantsProgress;
    ui_.Answer = out_ + "never.zip";
    std::atomic_int stepOfCancel = -1;
    std::atomic_int steps = 0;
    bool archiveExistedAtCancel = false;
    switch (c.From) {
    case TCancelFrom::BeforeTheWorker:
        ui_.OnBusyShown = [&] { command_.RequestCancel(); };
        break;
    case TCancelFrom::AProgressStep:
        ui_.OnProgress = [&](const std::string& name, int itemPercent, int) {
            ++steps;
            if (stepOfCancel < 0 && name == "scan.pdf" && itemPercent >= 10) {
                stepOfCancel = steps.load();
                archiveExistedAtCancel = !ArchivePath().empty();
                command_.RequestCancel();
            }
        };
        break;
    case TCancelFrom::TheWindowThread:
        ui_.WhileWaiting = [&] {
            archiveExistedAtCancel = true;
            command_.RequestCancel();
        };
        break;
    }

    EXPECT_FALSE(RunBuild(Selections()));

    EXPECT_TRUE(command_.CancelRequested());
    // No "Ошибка архивирования!", no save dialog, no error box: the calls of a build that
    // ends right after the worker.
    EXPECT_EQ(ui_.Calls, (std::vector<std::string>{"DisableCommands", "SetBusyIndicator(true)",
                                                   "SetBusyIndicator(false)", "EnableCommands"}));
    EXPECT_EQ(command_.SavedPath(), "");
    EXPECT_EQ(ListFolder(out_), std::vector<std::string>{});
    ExpectCleanEnd(false);
    const auto calls = ui_.ProgressCalls();
    if (c.From == TCancelFrom::AProgressStep) {
        // The scan was left at the step that asked: later reports only close the item (its
        // failed and end stages), with no more data and no other entry.
        ASSERT_GT(stepOfCancel.load(), 0);
        EXPECT_TRUE(archiveExistedAtCancel);
        ASSERT_EQ(calls.size(), std::size_t(steps.load()));
        const auto& atCancel = calls[std::size_t(stepOfCancel.load()) - 1];
        EXPECT_LT(atCancel.TotalPercent, 100);
        EXPECT_LE(calls.size() - std::size_t(stepOfCancel.load()), 2u);
        for (std::size_t i = std::size_t(stepOfCancel.load()); i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].Name, "scan.pdf");
            EXPECT_EQ(calls[i].TotalPercent, atCancel.TotalPercent);
        }
    } else {
        for (const auto& call : calls)
            EXPECT_EQ(call.Name, "scan.pdf") << "the build went on past the scan";
    }
    if (c.From == TCancelFrom::BeforeTheWorker && c.WantsProgress) {
        EXPECT_LE(calls.size(), 1u); // only the step that saw the cancel
    }
}

INSTANTIATE_TEST_SUITE_P(
    From, BuildCancelTest,
    ::testing::Values(TCancelCase{"BeforeTheWorker", TCancelFrom::BeforeTheWorker, true},
                      TCancelCase{"BeforeTheWorkerWithoutProgress", TCancelFrom::BeforeTheWorker, false},
                      TCancelCase{"InsideTheScansProgressStep", TCancelFrom::AProgressStep, true},
                      TCancelCase{"FromTheWindowThread", TCancelFrom::TheWindowThread, true},
                      TCancelCase{"FromTheWindowThreadWithoutProgress", TCancelFrom::TheWindowThread, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BuildCommandFixture, ANewRunForgetsTheCancelOfTheLastOne)
{
    ui_.OnBusyShown = [&] { command_.RequestCancel(); };
    EXPECT_FALSE(RunBuild(Selections()));

    ui_.OnBusyShown = nullptr;
    ui_.Answer = out_ + "p.zip";
    finished_.clear();
    EXPECT_TRUE(RunBuild(Selections()));
    EXPECT_FALSE(command_.CancelRequested());
    EXPECT_EQ(ReadPackage(out_ + "p.zip").Error, "");
}

} // namespace
} // namespace zpack::test
