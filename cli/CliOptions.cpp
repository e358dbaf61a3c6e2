#include "cli/CliOptions.h"

#include "package/RequestList.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

namespace zpack {

namespace {

// The folder part is resolved by the system (links and ".." as the kernel follows them:
// QDir would resolve ".." by text); the file's own name stays as given, so a link to a file
// keeps the link's name. Resolving ".." by text alone can name another file than the one
// the system opens: the scan would be hashed from one file and packed from another.
QString Absolute(const QString& path)
{
    if (path.isEmpty())
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QFileInfo(path).absoluteFilePath();
    return real == QLatin1String("/") ? real + name : real + QLatin1Char('/') + name;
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
    "when it cannot be read (or for a wrong command line).");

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

QString FindDuplicateName(const TCliOptions& options)
{
    const std::string scan = QFile::encodeName(options.ScanPath).toStdString();
    // The scan is tested against nothing but the manifest's name.
    if (IsNameInList({}, {}, scan))
        return options.ScanPath;
    std::vector<std::string> listed;
    for (const QString& request : options.RequestPaths) {
        const std::string path = QFile::encodeName(request).toStdString();
        if (IsNameInList(scan, listed, path))
            return request;
        listed.push_back(path);
    }
    return {};
}

} // namespace zpack
