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
// A path's bytes that are not UTF-8 are carried as FromNativePath carries them.
TCliCommand ParseCommandLine(const QStringList& arguments);

// The arguments of main, byte for byte (FromNativePath): Qt's own list cannot carry a file
// name that is not UTF-8.
QStringList CommandLineArguments(int argc, const char* const argv[]);

// The lines zpack-cli prints, in argument order (the scan first), for each file that the
// window's attach and add commands would refuse: for a name a Windows receiver cannot hold,
// its message ("Недопустимое имя файла ..."); for a name already taken (Windows' comparison,
// "FileList.xml" included), "Такой файл уже есть в списке файлов!" and then the file's path;
// for a request file that is no regular file, the system's "Cannot open file ..." text.
// Empty when every file may join the package. An empty scan path is not checked here.
QStringList RefusedNames(const TCliOptions& options);

} // namespace zpack
