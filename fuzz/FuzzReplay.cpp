// Replays a fuzz target's inputs once each, as libFuzzer runs them, but built with the normal
// compiler: the regression corpus in the repository is checked by the tests on every build,
// without clang. A target fails an input by aborting, which ends the replay with a signal.
//     <target>-replay [FILE|FOLDER...]    (a folder: every file in it, in name order)
// Without a path it replays ZPACK_FUZZ_CORPUS, the folder it was built for; arguments that
// begin with "-" are flags of other runners and are ignored.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input being run, for the message of a target that aborts or crashes on it.
char current[4096];

void SayWhichInput(int signal)
{
    const char prefix[] = "replay: the input that failed: ";
    (void)!::write(2, prefix, sizeof prefix - 1);
    (void)!::write(2, current, std::strlen(current));
    (void)!::write(2, "\n", 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

int main(int argc, char** argv)
{
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, SayWhichInput);
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            paths.emplace_back(argv[i]);
    }
#ifdef ZPACK_FUZZ_CORPUS
    if (paths.empty())
        paths.emplace_back(ZPACK_FUZZ_CORPUS);
#endif
    std::vector<std::filesystem::path> inputs;
    for (const std::filesystem::path path : paths) {
        if (!std::filesystem::is_directory(path)) {
            inputs.push_back(path);
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (const auto& file : std::filesystem::directory_iterator(path)) {
            if (file.is_regular_file())
                files.push_back(file.path());
        }
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::snprintf(current, sizeof current, "%s", path.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replay: %zu inputs, no finding\n", inputs.size());
    return 0;
}
