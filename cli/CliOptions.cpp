#include "cli/CliOptions.h"

#include "cli/CliHelp.h"
#include "package/RequestList.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"

#include <charconv>
#include <map>
#include <optional>

namespace zpack {

namespace {

// The folder part is resolved by the system (links and ".." as the kernel follows them:
// resolving ".." by text can name another file than the one the system opens, so the scan
// would be hashed from one file and packed from another); the file's own name stays as
// given, so a link to a file keeps the link's name.
std::string Absolute(const std::string& path)
{
    if (path.empty())
        return path;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string real = RealPath(folder);
    if (real.empty() || name.empty() || name == "." || name == "..") {
        // Nothing there to resolve: made absolute by text, without a trailing "/".
        std::string absolute = CanonicalizePath(path.front() == '/' ? path : CurrentDirectory() + "/" + path);
        while (absolute.size() > 1 && absolute.back() == '/')
            absolute.pop_back();
        return absolute;
    }
    return real == "/" ? real + name : real + "/" + name;
}

// One option of the command line, by its names.
struct TOptionSpec {
    const char* Short; // nullptr when it has none
    const char* Long;
    bool TakesValue;
};

constexpr TOptionSpec kOptions[] = {
    {"h", "help", false},   {"v", "version", false}, {"o", "output", true},
    {nullptr, "tab", true}, {nullptr, "reveal", false}, {nullptr, "verify", true},
};

const TOptionSpec* FindOption(const std::string& name, bool isLong)
{
    for (const TOptionSpec& option : kOptions) {
        if (isLong ? name == option.Long : (option.Short != nullptr && name == option.Short))
            return &option;
    }
    return nullptr;
}

// What the command line said: each option's last value (empty for a flag), and the
// positional arguments.
struct TParsed {
    std::map<std::string, std::string> Values; // by long name
    std::vector<std::string> Positional;
    std::vector<std::string> Unknown;
    std::string Error;

    bool IsSet(const char* name) const { return Values.contains(name); }
    std::string Value(const char* name) const
    {
        const auto found = Values.find(name);
        return found == Values.end() ? std::string() : found->second;
    }
};

TParsed Parse(const std::vector<std::string>& arguments)
{
    TParsed parsed;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size() && parsed.Error.empty(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.Positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // The value that follows an option that takes one: the rest of its argument, or the
        // next argument.
        const auto takeValue = [&](const TOptionSpec& option, std::optional<std::string> inline_) {
            if (inline_) {
                parsed.Values[option.Long] = *inline_;
            } else if (i + 1 < arguments.size()) {
                parsed.Values[option.Long] = arguments[++i];
            } else {
                parsed.Error = "Missing value after '" + argument + "'.";
            }
        };
        if (argument[1] == '-') {
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const TOptionSpec* option = FindOption(name, true);
            if (option == nullptr) {
                parsed.Unknown.push_back(name);
            } else if (option->TakesValue) {
                takeValue(*option, equals == std::string::npos ? std::nullopt
                                                               : std::optional<std::string>(argument.substr(equals + 1)));
            } else if (equals != std::string::npos) {
                parsed.Error = "Unexpected value after '--" + name + "'.";
            } else {
                parsed.Values[option->Long];
            }
            continue;
        }
        // Short options may be run together ("-hv"); one that takes a value takes the rest.
        for (std::size_t c = 1; c < argument.size(); ++c) {
            const std::string name(1, argument[c]);
            const TOptionSpec* option = FindOption(name, false);
            if (option == nullptr) {
                parsed.Unknown.push_back(name);
                continue;
            }
            if (option->TakesValue) {
                takeValue(*option, c + 1 < argument.size() ? std::optional<std::string>(argument.substr(c + 1))
                                                           : std::nullopt);
                break;
            }
            parsed.Values[option->Long];
        }
    }
    if (parsed.Error.empty() && !parsed.Unknown.empty()) {
        std::string names;
        for (const std::string& name : parsed.Unknown)
            names += (names.empty() ? "" : ", ") + name;
        parsed.Error = (parsed.Unknown.size() == 1 ? "Unknown option '" + names + "'."
                                                   : "Unknown options: " + names + ".");
    }
    return parsed;
}

// A whole number as the command line gives it: an optional sign, digits, spaces around.
std::optional<int> WholeNumber(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos)
        return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t\n\r\f\v");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*begin == '+')
        ++begin;
    int value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

TCliCommand ParseCommandLine(const std::vector<std::string>& arguments)
{
    const TParsed parsed = Parse(arguments);
    TCliCommand command;
    if (!parsed.Error.empty()) {
        command.Text = parsed.Error;
        return command;
    }
    if (parsed.IsSet("help")) {
        command.Action = TCliAction::caHelp;
        command.Text = "Usage: " + (arguments.empty() ? std::string("zpack-cli") : arguments.front()) +
                       " [options] SCAN REQUEST...\n" + kHelpText;
        return command;
    }
    if (parsed.IsSet("version")) {
        command.Action = TCliAction::caVersion;
        return command;
    }

    TCliOptions& options = command.Options;
    if (parsed.IsSet("verify")) {
        if (parsed.IsSet("output") || parsed.IsSet("tab") || parsed.IsSet("reveal") || !parsed.Positional.empty()) {
            command.Text = "--verify PACKAGE takes no other arguments.";
            return command;
        }
        if (parsed.Value("verify").empty()) {
            command.Text = "--verify needs the package to check.";
            return command;
        }
        options.VerifyPath = Absolute(parsed.Value("verify"));
        command.Action = TCliAction::caVerify;
        return command;
    }
    if (parsed.IsSet("tab")) {
        const std::optional<int> tab = WholeNumber(parsed.Value("tab"));
        if (!tab) {
            command.Text = "--tab needs a whole number, not \"" + parsed.Value("tab") + "\".";
            return command;
        }
        options.TabIndex = *tab;
    }
    if (parsed.Value("output").empty()) {
        command.Text = "--output PACKAGE is required.";
        return command;
    }
    options.OutputPath = Absolute(parsed.Value("output"));
    if (parsed.Positional.empty()) {
        command.Text = "The scan document SCAN is missing.";
        return command;
    }
    options.ScanPath = Absolute(parsed.Positional.front());
    for (std::size_t i = 1; i < parsed.Positional.size(); ++i)
        options.RequestPaths.push_back(Absolute(parsed.Positional[i]));
    options.Reveal = parsed.IsSet("reveal");
    command.Action = TCliAction::caBuild;
    return command;
}

std::vector<std::string> RefusedNames(const TCliOptions& options)
{
    std::vector<std::string> lines;
    TTakenNames taken;
    // False, with the lines said, when the name cannot join the package.
    const auto admit = [&lines, &taken](const std::string& path) {
        const std::string message = taken.Admit(path);
        if (message.empty())
            return true;
        // The name's own message names the file; for a taken name the path says which.
        lines.push_back(message);
        if (message == kNameInList)
            lines.push_back(path);
        return false;
    };
    // An empty scan is the build command's to refuse ("Нет файла скана документа!").
    if (!options.ScanPath.empty())
        admit(options.ScanPath);
    for (const std::string& request : options.RequestPaths) {
        if (!admit(request))
            continue;
        // The window offers only existing files; a request file named here that is none would
        // be left out of the package without a word.
        if (!FileExists(request)) {
            try {
                TFileStream probe(request, TFileStream::TMode::fmOpenRead);
            } catch (const EFOpenError& e) {
                lines.push_back(e.what());
            }
        }
    }
    return lines;
}

} // namespace zpack
