// zpack-bench-check [--threads N] FILE: the package check alone on FILE, as zpack-cli --verify
// runs it but without the report, to time the check on one thread against two (the verify
// case of bench/compare.py). Exits 0 when the package is good, 1 when not, 2 on a wrong
// command line.
#include "package/PackageCheck.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zpack;

int main(int argc, char** argv)
{
    std::uint32_t threads = 2;
    int at = 1;
    if (argc == 4 && std::string(argv[1]) == "--threads") {
        threads = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
        at = 3;
    }
    if (at != argc - 1 || threads == 0) {
        std::fprintf(stderr, "usage: zpack-bench-check [--threads N] FILE\n");
        return 2;
    }
    const TPackageCheck check = CheckPackage(argv[at], {}, threads);
    if (!check.Good())
        std::fprintf(stderr, "%s\n", check.Verdict().c_str());
    return check.Good() ? 0 : 1;
}
