// Showing the saved package: the file manager's ShowItems call on a private session bus,
// and the folder opened by the default handler when no file manager answers.
#include "platform/ShowFileInFolder.h"
#include "support/SessionBus.h"
#include "support/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace zpack::test {
namespace {

// The session bus of this process is chosen once, at its first use: one private bus for
// the whole program, started before any test runs.
class ShowFileInFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        busDir_ = std::make_unique<TTestDir>();
        bus_ = std::make_unique<TPrivateSessionBus>(busDir_->Path());
    }

    static void TearDownTestSuite()
    {
        bus_.reset();
        busDir_.reset();
    }

    void SetUp() override { ASSERT_FALSE(bus_->Address().empty()) << bus_->Error(); }

    // A stand-in for xdg-open that writes its arguments to a file; put first on PATH.
    void InstallFakeOpener()
    {
        std::filesystem::create_directories(dir_ / "bin");
        const std::string script = dir_ / "bin/xdg-open";
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + ShellQuote(dir_ / "opened.tmp") + " && mv " +
                              ShellQuote(dir_ / "opened.tmp") + " " + ShellQuote(openerLog_) + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", dir_ / "bin" + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    }

    // What the stand-in opener was given, once it has run (it runs detached).
    std::string WaitForOpener() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(openerLog_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::filesystem::exists(openerLog_) ? ReadFile(openerLog_) : std::string("<not run>");
    }

    static std::unique_ptr<TTestDir> busDir_;
    static std::unique_ptr<TPrivateSessionBus> bus_;
    TTestDir dir_;
    std::string openerLog_ = dir_ / "opened";
    std::optional<TEnvOverride> path_;
};

std::unique_ptr<TTestDir> ShowFileInFolderTest::busDir_;
std::unique_ptr<TPrivateSessionBus> ShowFileInFolderTest::bus_;

TEST_F(ShowFileInFolderTest, AsksTheFileManagerWithTheFullyEncodedUri)
{
    // The test folder's own name needs no encoding, so the expected URI can be written out.
    ASSERT_EQ(dir_.Path().find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./"),
              std::string::npos);
    const std::string file = dir_ / "my #1 пакет.zip";
    WriteFile(file, "package");
    TFakeFileManager manager(bus_->Address());
    ASSERT_TRUE(manager.Registered()) << manager.Error();
    InstallFakeOpener();

    EXPECT_TRUE(ShowFileInFolder(file));

    const auto calls = manager.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Uris, std::vector<std::string>{"file://" + dir_.Path() +
                                                      "my%20%231%20%D0%BF%D0%B0%D0%BA%D0%B5%D1%82.zip"});
    EXPECT_EQ(calls[0].StartupId, "");
    EXPECT_FALSE(std::filesystem::exists(openerLog_)) << "the file manager answered: no fallback";
}

TEST_F(ShowFileInFolderTest, ARelativePathIsSentAsAnAbsoluteUri)
{
    const std::string file = dir_ / "rel.zip";
    WriteFile(file, "package");
    TFakeFileManager manager(bus_->Address());
    ASSERT_TRUE(manager.Registered()) << manager.Error();
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    const bool shown = ShowFileInFolder("rel.zip");
    std::filesystem::current_path(cwd);

    EXPECT_TRUE(shown);
    const auto calls = manager.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Uris, std::vector<std::string>{"file://" + file});
}

TEST_F(ShowFileInFolderTest, NothingAtThePathShowsNothing)
{
    TFakeFileManager manager(bus_->Address());
    ASSERT_TRUE(manager.Registered()) << manager.Error();
    InstallFakeOpener();
    EXPECT_FALSE(ShowFileInFolder(dir_ / "missing.zip"));
    EXPECT_FALSE(ShowFileInFolder(std::string()));
    EXPECT_TRUE(manager.Calls().empty());
}

TEST_F(ShowFileInFolderTest, WithoutAFileManagerOpensTheFolderAndReportsFalse)
{
    // No fake registered: the name is unknown on this bus, and the bus starts nothing.
    std::filesystem::create_directories(dir_ / "saved #2");
    const std::string file = dir_ / "saved #2/p.zip";
    WriteFile(file, "package");
    InstallFakeOpener();

    EXPECT_FALSE(ShowFileInFolder(file));
    EXPECT_EQ(WaitForOpener(), "file://" + dir_.Path() + "saved%20%232\n");
}

struct TUriCase {
    const char* Path;
    const char* Uri;
};

std::ostream& operator<<(std::ostream& out, const TUriCase& c)
{
    return out << c.Path;
}

class FileUriTest : public ::testing::TestWithParam<TUriCase> {};

TEST_P(FileUriTest, EncodesEverythingAFileManagerCouldMisread)
{
    EXPECT_EQ(FileUri(GetParam().Path), GetParam().Uri);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileUriTest,
                         ::testing::Values(TUriCase{"/tmp/a b#c.zip", "file:///tmp/a%20b%23c.zip"},
                                           TUriCase{"/tmp/пакет.zip", "file:///tmp/%D0%BF%D0%B0%D0%BA%D0%B5%D1%82.zip"},
                                           TUriCase{"/tmp/100%.zip", "file:///tmp/100%25.zip"},
                                           TUriCase{"/tmp/a?b.zip", "file:///tmp/a%3Fb.zip"},
                                           TUriCase{"/tmp/Заявка_03.01.2014 09#05#07.zip",
                                                    "file:///tmp/%D0%97%D0%B0%D1%8F%D0%B2%D0%BA%D0%B0_03.01.2014"
                                                    "%2009%2305%2307.zip"}));

} // namespace
} // namespace zpack::test
