// zpack-cli: the build command without a window, for batch use and scripts.
#include "cli/CliOptions.h"
#include "cli/ConsoleUi.h"
#include "cli/RequestKindLines.h"
#include "cli/VerifyCommand.h"
#include "package/BuildCommand.h"
#include "package/NativePath.h"
#include "platform/Environment.h"
#include "platform/Terminal.h"

#include <QCoreApplication>

#include <cstdio>

using namespace zpack;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zpack-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZPACK_VERSION));

    // argv as it came, after Qt took its own options out of it.
    const TCliCommand command = ParseCommandLine(CommandLineArguments(argc, argv));
    switch (command.Action) {
    case TCliAction::caHelp:
        std::fputs(command.Text.toLocal8Bit().constData(), stdout);
        return kExitSaved;
    case TCliAction::caVersion:
        std::printf("zpack-cli %s\n", ZPACK_VERSION);
        return kExitSaved;
    case TCliAction::caUsageError:
        PrintError(QStringLiteral("zpack-cli: %1\nTry 'zpack-cli --help'.").arg(command.Text));
        return kExitUsage;
    case TCliAction::caVerify:
        return VerifyPackage(command.Options.VerifyPath, IsTerminal(2));
    case TCliAction::caBuild:
        break;
    }

    const TCliOptions& options = command.Options;
    // The window refuses such a file when it is attached or added; here nothing has been
    // written yet.
    if (const QStringList refused = RefusedNames(options); !refused.isEmpty()) {
        for (const QString& line : refused)
            PrintError(line);
        return kExitNotSaved;
    }

    // What the window would ask about, told; the build goes on as ever.
    std::vector<std::string> requests;
    for (const QString& path : options.RequestPaths)
        requests.push_back(ToNativePath(path));
    for (const std::string& line : RequestKindLines(ToNativePath(options.ScanPath), requests))
        std::fprintf(stderr, "%s\n", line.c_str());

    TConsoleUi ui(options.OutputPath, options.Reveal, IsTerminal(2));
    TBuildCommand build(ui);
    build.SetDeflateThreads(DeflateThreadsFromEnvironment());
    if (!build.Run({options.ScanPath, options.RequestPaths, options.TabIndex}))
        return kExitNotSaved;
    std::printf("%s\n", ToNativePath(build.SavedPath()).c_str());
    return kExitSaved;
}
