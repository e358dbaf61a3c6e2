// zpack-cli: the build command without a window, for batch use and scripts.
#include "cli/CliOptions.h"
#include "cli/ConsoleUi.h"
#include "cli/VerifyCommand.h"
#include "package/BuildCommand.h"
#include "package/RequestList.h"
#include "platform/Terminal.h"

#include <QCoreApplication>

#include <cstdio>

using namespace zpack;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zpack-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZPACK_VERSION));

    const TCliCommand command = ParseCommandLine(QCoreApplication::arguments());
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
    // The window refuses such a file when it is added; here nothing has been written yet.
    if (const QString duplicate = FindDuplicateName(options); !duplicate.isEmpty()) {
        PrintError(QString::fromUtf8(kNameInList));
        PrintError(duplicate);
        return kExitNotSaved;
    }

    TConsoleUi ui(options.OutputPath, options.Reveal, IsTerminal(2));
    TBuildCommand build(ui);
    if (!build.Run({options.ScanPath, options.RequestPaths, options.TabIndex}))
        return kExitNotSaved;
    std::printf("%s\n", build.SavedPath().toLocal8Bit().constData());
    return kExitSaved;
}
