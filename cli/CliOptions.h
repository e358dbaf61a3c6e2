// The command line of zpack-cli.
#pragma once

#include <string>
#include <vector>

namespace zpack {

struct TCliOptions {
    std::string ScanPath;                  // absolute, or empty when given empty
    std::vector<std::string> RequestPaths; // absolute, in the order given
    int TabIndex = -1;
    std::string OutputPath;                // absolute
    bool Reveal = false;
    std::string VerifyPath;                // --verify: the package to check, absolute
};

enum class TCliAction { caBuild, caVerify, caHelp, caVersion, caUsageError };

struct TCliCommand {
    TCliAction Action = TCliAction::caUsageError;
    TCliOptions Options;
    std::string Text; // the help text, or what is wrong with the arguments
};

// Exit statuses.
inline constexpr int kExitSaved = 0;
inline constexpr int kExitNotSaved = 1; // the command refused or failed; its message says why
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

// Reads the arguments (the program name first) as bytes, so a file name that is not UTF-8
// stays what it is. Options may come anywhere; "--" ends them, so a file name may start
// with "-". A short option's value may follow in the same argument ("-oPACKAGE"), a long
// one's after "=". Paths are made absolute against the current folder, with the folder part
// resolved by the system (symbolic links and ".." followed) and the file name kept as given.
TCliCommand ParseCommandLine(const std::vector<std::string>& arguments);

// The lines zpack-cli prints, in argument order (the scan first), for each file that the
// window's attach and add commands would refuse: for a name a Windows receiver cannot hold,
// its message ("Недопустимое имя файла ..."); for a name already taken (Windows' comparison,
// "FileList.xml" included), "Такой файл уже есть в списке файлов!" and then the file's path;
// for a request file that is no regular file, the system's "Cannot open file ..." text.
// Empty when every file may join the package. An empty scan path is not checked here.
std::vector<std::string> RefusedNames(const TCliOptions& options);

} // namespace zpack
