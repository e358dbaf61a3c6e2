// zpack-cli: the build command without a window, for batch use and scripts.
#include "cli/CliOptions.h"
#include "cli/ConsoleUi.h"
#include "cli/RequestKindLines.h"
#include "cli/VerifyCommand.h"
#include "package/BuildCommand.h"
#include "platform/Environment.h"
#include "platform/Terminal.h"

#include <string>
#include <vector>

using namespace zpack;

int main(int argc, char* argv[])
{
    const TCliCommand command = ParseCommandLine(ProgramArguments(argc, argv));
    switch (command.Action) {
    case TCliAction::caHelp:
        WriteStandard(TStandardStream::ssOutput, command.Text);
        return kExitSaved;
    case TCliAction::caVersion:
        WriteStandard(TStandardStream::ssOutput, std::string("zpack-cli ") + ZPACK_VERSION + "\n");
        return kExitSaved;
    case TCliAction::caUsageError:
        PrintError("zpack-cli: " + command.Text + "\nTry 'zpack-cli --help'.");
        return kExitUsage;
    case TCliAction::caVerify:
        return VerifyPackage(command.Options.VerifyPath, IsTerminal(2));
    case TCliAction::caBuild:
        break;
    }

    const TCliOptions& options = command.Options;
    // The window refuses such a file when it is attached or added; here nothing has been
    // written yet.
    if (const std::vector<std::string> refused = RefusedNames(options); !refused.empty()) {
        for (const std::string& line : refused)
            PrintError(line);
        return kExitNotSaved;
    }

    // What the window would ask about, told; the build goes on as ever.
    for (const std::string& line : RequestKindLines(options.ScanPath, options.RequestPaths))
        WriteStandard(TStandardStream::ssError, line + "\n");

    TConsoleUi ui(options.Reveal, IsTerminal(2));
    TBuildCommand build(ui);
    build.SetDeflateThreads(DeflateThreadsFromEnvironment());
    if (!build.Run({options.ScanPath, options.RequestPaths, options.TabIndex, options.OutputPath})) {
        // The archive error says what; the file that changed while it was read says why.
        if (!build.ChangedFile().empty())
            PrintError(kFileChangedWhileRead + build.ChangedFile());
        return kExitNotSaved;
    }
    WriteStandard(TStandardStream::ssOutput, build.SavedPath() + "\n");
    return kExitSaved;
}
