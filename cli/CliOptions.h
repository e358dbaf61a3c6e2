// The command line of zpack-cli.
#pragma once

#include <QString>
#include <QStringList>

namespace zpack {

struct TCliOptions {
    QString ScanPath;         // absolute, or empty when given empty
    QStringList RequestPaths; // absolute, in the order given
    int TabIndex = -1;
    QString OutputPath;       // absolute
    bool Reveal = false;
    QString VerifyPath;       // --verify: the package to check, absolute
};

enum class TCliAction { caBuild, caVerify, caHelp, caVersion, caUsageError };

struct TCliCommand {
    TCliAction Action = TCliAction::caUsageError;
    TCliOptions Options;
    QString Text; // the help text, or what is wrong with the arguments
};

// Exit statuses.
inline constexpr int kExitSaved = 0;
inline constexpr int kExitNotSaved = 1; // the command refused or failed; its message says why
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

// Reads the arguments (the program name first); "--" ends the options, so a file name may
// start with "-". Paths are made absolute against the current folder, with the folder part
// resolved by the system (symbolic links and ".." followed) and the file name kept as given.
TCliCommand ParseCommandLine(const QStringList& arguments);

// The first argument that the window's duplicate test would refuse, or empty: a request
// whose file name equals the scan's or an earlier request's, or any file named
// "FileList.xml".
QString FindDuplicateName(const TCliOptions& options);

} // namespace zpack
