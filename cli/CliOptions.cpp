#include "cli/CliOptions.h"

#include "package/NativePath.h"
#include "package/RequestList.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"

#include <QCommandLineParser>

#include <string>

namespace zpack {

namespace {

// The folder part is resolved by the system (links and ".." as the kernel follows them:
// resolving ".." by text can name another file than the one the system opens, so the scan
// would be hashed from one file and packed from another); the file's own name stays as
// given, so a link to a file keeps the link's name. Works on the bytes of the path, so a
// name that is not UTF-8 stays what it is.
QString Absolute(const QString& path)
{
    if (path.isEmpty())
        return path;
    const std::string bytes = ToNativePath(path);
    const std::size_t slash = bytes.rfind('/');
    const std::string name = slash == std::string::npos ? bytes : bytes.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : bytes.substr(0, slash);
    const std::string real = RealPath(folder);
    if (real.empty() || name.empty() || name == "." || name == "..") {
        // Nothing there to resolve: made absolute by text, without a trailing "/".
        std::string absolute = CanonicalizePath(bytes.front() == '/' ? bytes : CurrentDirectory() + "/" + bytes);
        while (absolute.size() > 1 && absolute.back() == '/')
            absolute.pop_back();
        return FromNativePath(absolute);
    }
    return FromNativePath(real == "/" ? real + name : real + "/" + name);
}

const QString kDescription = QStringLiteral(
    "Builds a submission package: a ZIP archive holding the scan document SCAN, the request\n"
    "files REQUEST... and the manifest FileList.xml with the scan's SHA-256, and saves it as\n"
    "PACKAGE (\".zip\" is added to a name without an extension; an existing file is replaced).\n"
    "\n"
    "Exit status: 0 when the package was saved, 1 when the build refused or failed (the\n"
    "message on standard error says why), 2 for a wrong command line.\n"
    "\n"
    "With --verify, checks the package PACKAGE as its receiver would instead: every entry\n"
    "reads back with its CRC-32 and sizes, the names are top-level names that Windows can\n"
    "hold and tell apart, and FileList.xml is well-formed, lists every request file and\n"
    "gives the scan's SHA-256. Prints a table of the entries, the findings and a verdict\n"
    "line; exit status 0 when the package is good, 1 when something is wrong with it, 2\n"
    "when it cannot be read (or for a wrong command line).\n"
    "\n"
    "Environment: ZPACK_THREADS=N deflates on N threads (default: one per core); the\n"
    "package is the same for any N.");

} // namespace

TCliCommand ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    const QCommandLineOption help(QStringList{"h", "help"}, "Show this help and exit.");
    const QCommandLineOption version(QStringList{"v", "version"}, "Show the version and exit.");
    const QCommandLineOption output(QStringList{"o", "output"}, "Save the package as PACKAGE.", "PACKAGE");
    const QCommandLineOption tab(QStringList{"tab"},
                                 "Request kind by tab index: 0 ZTime, 1 ZMatr, 2 ZAuto, any other Z (default -1).",
                                 "N");
    const QCommandLineOption reveal(QStringList{"reveal"}, "Show the saved package in the file manager.");
    const QCommandLineOption verify(QStringList{"verify"}, "Check PACKAGE instead of building one.", "PACKAGE");
    parser.addOptions({help, version, output, tab, reveal, verify});
    parser.addPositionalArgument("SCAN", "The scan document (an image or PDF file).");
    parser.addPositionalArgument("REQUEST", "The request files, in package order.", "REQUEST...");

    TCliCommand command;
    if (!parser.parse(arguments)) {
        command.Text = parser.errorText();
        return command;
    }
    if (parser.isSet(help)) {
        command.Action = TCliAction::caHelp;
        command.Text = parser.helpText();
        return command;
    }
    if (parser.isSet(version)) {
        command.Action = TCliAction::caVersion;
        return command;
    }

    TCliOptions& options = command.Options;
    if (parser.isSet(verify)) {
        if (parser.isSet(output) || parser.isSet(tab) || parser.isSet(reveal) || !parser.positionalArguments().isEmpty()) {
            command.Text = QStringLiteral("--verify PACKAGE takes no other arguments.");
            return command;
        }
        if (parser.value(verify).isEmpty()) {
            command.Text = QStringLiteral("--verify needs the package to check.");
            return command;
        }
        options.VerifyPath = Absolute(parser.value(verify));
        command.Action = TCliAction::caVerify;
        return command;
    }
    if (parser.isSet(tab)) {
        bool ok = false;
        options.TabIndex = parser.value(tab).toInt(&ok);
        if (!ok) {
            command.Text = QStringLiteral("--tab needs a whole number, not \"%1\".").arg(parser.value(tab));
            return command;
        }
    }
    if (!parser.isSet(output) || parser.value(output).isEmpty()) {
        command.Text = QStringLiteral("--output PACKAGE is required.");
        return command;
    }
    options.OutputPath = Absolute(parser.value(output));
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        command.Text = QStringLiteral("The scan document SCAN is missing.");
        return command;
    }
    options.ScanPath = Absolute(positional.first());
    for (qsizetype i = 1; i < positional.size(); ++i)
        options.RequestPaths << Absolute(positional[i]);
    options.Reveal = parser.isSet(reveal);
    command.Action = TCliAction::caBuild;
    return command;
}

QStringList CommandLineArguments(int argc, const char* const argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FromNativePath(argv[i]);
    return arguments;
}

QStringList RefusedNames(const TCliOptions& options)
{
    QStringList lines;
    TTakenNames taken;
    // False, with the lines said, when the name cannot join the package.
    const auto admit = [&lines, &taken](const QString& path) {
        const std::string message = taken.Admit(ToNativePath(path));
        if (message.empty())
            return true;
        // The name's own message names the file; for a taken name the path says which.
        lines << QString::fromStdString(message);
        if (message == kNameInList)
            lines << path;
        return false;
    };
    // An empty scan is the build command's to refuse ("Нет файла скана документа!").
    if (!options.ScanPath.isEmpty())
        admit(options.ScanPath);
    for (const QString& request : options.RequestPaths) {
        if (!admit(request))
            continue;
        // The window offers only existing files; a request file named here that is none would
        // be left out of the package without a word.
        if (const std::string path = ToNativePath(request); !FileExists(path)) {
            try {
                TFileStream probe(path, TFileStream::TMode::fmOpenRead);
            } catch (const EFOpenError& e) {
                lines << FromNativePath(e.what());
            }
        }
    }
    return lines;
}

} // namespace zpack
