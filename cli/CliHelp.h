// The text of zpack-cli --help after its first line, as the program has always printed it.
#pragma once

namespace zpack {

// Follows "Usage: <the program as it was called> [options] SCAN REQUEST...\n".
inline constexpr const char* kHelpText =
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
    "package is the same for any N.\n"
    "\n"
    "Options:\n"
    "  -h, --help              Show this help and exit.\n"
    "  -v, --version           Show the version and exit.\n"
    "  -o, --output <PACKAGE>  Save the package as PACKAGE.\n"
    "  --tab <N>               Request kind by tab index: 0 ZTime, 1 ZMatr, 2 ZAuto,\n"
    "                          any other Z (default -1).\n"
    "  --reveal                Show the saved package in the file manager.\n"
    "  --verify <PACKAGE>      Check PACKAGE instead of building one.\n"
    "\n"
    "Arguments:\n"
    "  SCAN                    The scan document (an image or PDF file).\n"
    "  REQUEST                 The request files, in package order.\n";

} // namespace zpack
