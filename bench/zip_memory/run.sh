#!/bin/sh
# Runs the ZIP writer on a 5 GiB entry under /usr/bin/time -v and prints its peak resident
# memory. The target is below 32 MiB: the writer streams, it never holds an item.
#
# Usage: bench/zip_memory/run.sh [path/to/zip_memory_bench]
#   (default: build/bench/zip_memory_bench under the source tree)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-"$here/../../build/bench/zip_memory_bench"}
if [ ! -x "$bench" ]; then
    echo "no benchmark program at $bench; build the target zip_memory_bench first" >&2
    exit 2
fi
if [ ! -x /usr/bin/time ]; then
    echo "/usr/bin/time is missing (Debian package: time)" >&2
    exit 2
fi

report=$(mktemp)
trap 'rm -f "$report"' EXIT
/usr/bin/time -v -o "$report" "$bench"
peak_kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$report")
awk -v kib="$peak_kib" 'BEGIN {
    mib = kib / 1024
    printf "peak resident memory: %d KiB (%.1f MiB); target below 32 MiB: %s\n", kib, mib, (mib < 32 ? "met" : "MISSED")
    exit (mib < 32 ? 0 : 1)
}'
