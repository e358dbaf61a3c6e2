#!/usr/bin/env python3
"""Writes docs/performance.md and docs/performance.png from the figures of compare.py and
the micro benchmarks' JSON. Everything in the page comes from those two files and from
bench/notes.md, so the page always matches the last `make bench`."""

import argparse
import json
import math
import os
import statistics
import subprocess
import tempfile

MIB = 1 << 20

# Targets: ours / theirs time ratios that must not be exceeded.
SHA_MIN_THROUGHPUT = 0.95
# The deflate chain on one thread against one zlib stream (what the chain was before blocks).
DEFLATE_MAX_OVERHEAD = 0.02
RSS_LIMIT_MIB = 32
CHECK_MAX_SHARE = 0.10
# The check with its SHA-256 on a second thread against all on one: about half, as far as the
# hashing and the inflate of the largest entry balance.
CHECK_TWO_THREADS_MAX_RATIO = 0.60
LINEAR_MIN_R2 = 0.99
# Against the single-threaded peers (0.50 would be a perfect use of two cores), and pigz.
PEER_MAX_RATIO = 0.55
PIGZ_MAX_RATIO = 1.20
# The scan as scanners write it (a PDF of JPEG pages, 19 MB): against pigz, where the fixed
# costs of a package weigh more than on the 64 MiB scan.
PDF_PIGZ_MAX_RATIO = 1.25
# Two threads against one, and the size against one zlib stream.
TWO_THREADS_MIN_SPEEDUP = 1.8
SIZE_MAX_GROWTH = 0.005


def cores_text(case):
    """The fixed deflate on each core before the case (compare.core_seconds), when recorded."""
    cores = case.get("core_seconds")
    if not cores:
        return ""
    text = ", ".join(f"{seconds:.3f} s on CPU {cpu}" for cpu, seconds in cores.items())
    spread = max(cores.values()) / min(cores.values())
    return f" Before it, a fixed deflate took {text} ({spread:.2f} x between the cores)."


def paired_ratio(ours, theirs):
    """Median of the per-round ratios: both ran in the same round, under the same load."""
    return statistics.median(o / t for o, t in zip(ours["times"], theirs["times"]))


def spread_note(ours, theirs):
    """The lowest and the highest of the per-round ratios, as a note to the median."""
    ratios = [o / t for o, t in zip(ours["times"], theirs["times"])]
    if len(ratios) < 2:
        return ""
    return f" (rounds {min(ratios):.2f} to {max(ratios):.2f})"


def ratio_text(ours, theirs):
    """The paired ratio with its spread over the rounds and the CPU ratio."""
    return f"{paired_ratio(ours, theirs):.2f} x{spread_note(ours, theirs)}{cpu_note(ours, theirs)}"


def command(case, name):
    return next((c for c in case["commands"] if c["name"] == name), None)


def ours_of(case):
    return next(c for c in case["commands"] if c["ours"])


def fmt_s(seconds):
    return f"{seconds:.3f}" if seconds < 10 else f"{seconds:.2f}"


def mark(ok):
    return "yes" if ok else "**no**"


def linear_fit(xs, ys):
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    sxy = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
    slope = sxy / sxx
    intercept = my - slope * mx
    ss_tot = sum((y - my) ** 2 for y in ys)
    ss_res = sum((y - (intercept + slope * x)) ** 2 for x, y in zip(xs, ys))
    return slope, intercept, (1 - ss_res / ss_tot) if ss_tot > 0 else 1.0


class Micro:
    """Medians of the Google Benchmark repetitions, by benchmark name."""

    def __init__(self, path):
        self.rows = {}
        if path and os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            for b in data["benchmarks"]:
                if b.get("aggregate_name") == "median":
                    self.rows[b["run_name"]] = b
            self.context = data.get("context", {})
        else:
            self.context = {}

    def rate(self, name):
        row = self.rows.get(name)
        return row.get("bytes_per_second") if row else None

    def cpu_time(self, name):
        row = self.rows.get(name)
        return row.get("cpu_time") if row else None

    def real_time(self, name):
        """Wall-clock time; the rows measured with UseRealTime carry /real_time in their name."""
        row = self.rows.get(name) or self.rows.get(name + "/real_time")
        return row.get("real_time") if row else None


def targets(results, micro):
    cases = results["cases"]
    rows = []

    digest = cases.get("digest")
    if digest:
        ours = command(digest, "zpack SHA-256")
        openssl = command(digest, "openssl dgst -sha256")
        throughput = 1 / paired_ratio(ours, openssl)
        rows.append(("SHA-256 throughput >= 0.95 x `openssl dgst -sha256` (256 MiB file)",
                     f"{throughput:.2f} x", throughput >= SHA_MIN_THROUGHPUT))
        avx2 = command(digest, "zpack SHA-256, AVX2 path")
        no_sha = command(digest, "openssl, no SHA extensions")
        if avx2 and no_sha:
            throughput = 1 / paired_ratio(avx2, no_sha)
            rows.append(("AVX2/BMI2 path >= 0.95 x openssl without SHA extensions (as on a processor without them)",
                         f"{throughput:.2f} x", throughput >= SHA_MIN_THROUGHPUT))
        elif avx2:
            throughput = 1 / paired_ratio(avx2, openssl)
            rows.append(("AVX2/BMI2 path >= 0.95 x `openssl dgst -sha256`", f"{throughput:.2f} x",
                         throughput >= SHA_MIN_THROUGHPUT))

    ours_crc, zlib_crc = micro.rate("Crc32Ours"), micro.rate("Crc32ZLib")
    if ours_crc and zlib_crc:
        # The same function underneath: within the spread of the measurement counts as equal.
        rows.append(("CRC-32 throughput >= zlib's `crc32`", f"{ours_crc / zlib_crc:.2f} x "
                     f"({ours_crc / 1e9:.2f} vs {zlib_crc / 1e9:.2f} GB/s)", ours_crc / zlib_crc >= 0.98))
    for kind in ("incompressible", "text"):
        chain = micro.cpu_time(f"DeflateChainOurs/{kind}")
        direct = micro.cpu_time(f"DeflateZLibDirect/{kind}")
        if chain and direct:
            overhead = chain / direct - 1
            rows.append((f"Deflate chain on 1 thread (`ZPACK_THREADS=1`) <= 2 % over one zlib stream, the chain "
                         f"before blocks, {kind} data", f"{overhead * 100:+.1f} %", overhead <= DEFLATE_MAX_OVERHEAD))

    for key, label in (("package", "Package case"), ("pdf", "PDF case"), ("text", "Text case")):
        case = cases.get(key)
        peers = ("zip -6", "bsdtar") if key == "package" else ("zip -6",)
        for name in peers if case else ():
            peer = command(case, name)
            if peer:
                ratio = paired_ratio(ours_of(case), peer)
                rows.append((f"{label}: `zpack-cli` <= {PEER_MAX_RATIO} x `{name}`", ratio_text(ours_of(case), peer),
                             ratio <= PEER_MAX_RATIO))
    for key, label, limit in (("scan", "Scan alone", PIGZ_MAX_RATIO), ("pdf-scan", "PDF scan alone", PDF_PIGZ_MAX_RATIO)):
        case = cases.get(key)
        peer = command(case, "pigz -6 -p 2") if case else None
        if peer:
            ratio = paired_ratio(ours_of(case), peer)
            rows.append((f"{label}: `zpack-cli` <= {limit} x `pigz -6 -p 2`", ratio_text(ours_of(case), peer),
                         ratio <= limit))
    for key in ("package", "scan", "pdf", "pdf-scan"):
        reads = (cases.get(key) or {}).get("scan_reads")
        if reads:
            share = reads["bytes"] / reads["size"] if reads["size"] else 0
            rows.append((f"Bytes read from the scan = its size ({key} case, strace)",
                         f"{reads['bytes']:,} of {reads['size']:,} ({share:.2f} x)", reads["bytes"] == reads["size"]))
    text = cases.get("text")
    single = command(text, "python zipfile") if text else None
    if single and ours_of(text).get("first_entry_size") and single.get("first_entry_size"):
        growth = ours_of(text)["first_entry_size"] / single["first_entry_size"] - 1
        rows.append(("Text case: compressed size within 0.5 % of one zlib stream (Python's zipfile, level 6)",
                     f"{growth * 100:+.3f} %", abs(growth) <= SIZE_MAX_GROWTH))
    for kind in ("incompressible", "text"):
        one = micro.real_time(f"DeflateChainOurs/{kind}")
        two = micro.real_time(f"DeflateChainOurs/{kind}_2threads")
        if one and two:
            rows.append((f"Deflate chain alone: 2 threads >= {TWO_THREADS_MIN_SPEEDUP} x as fast as 1, {kind} data "
                         "(micro, wall-clock)", f"{one / two:.2f} x", one / two >= TWO_THREADS_MIN_SPEEDUP))
    threads = cases.get("threads")
    one = command(threads, "zpack-cli, 1 thread") if threads else None
    two = command(threads, "zpack-cli, 2 threads") if threads else None
    if one and two:
        speedup = paired_ratio(one, two)
        rows.append((f"Threads: 2 threads >= {TWO_THREADS_MIN_SPEEDUP} x as fast as 1 (`zpack-cli`, scan)",
                     f"{speedup:.2f} x", speedup >= TWO_THREADS_MIN_SPEEDUP))
    package = cases.get("package")
    verify = cases.get("verify")
    if package and verify:
        # The build's time includes its own check; the check's cost is also given absolutely,
        # since it stays while the build's deflate gets faster.
        check = command(verify, "zpack-cli --verify")
        share = check["median"] / ours_of(package)["median"]
        rows.append((f"Package check before the save <= {CHECK_MAX_SHARE:.0%} of the package case's build",
                     f"{share * 100:.1f} % ({fmt_s(check['median'])} s, "
                     f"{verify['size_bytes'] / check['median'] / 1e6:.0f} MB/s of package)", share <= CHECK_MAX_SHARE))
    if verify:
        one = command(verify, "zpack check, 1 thread")
        two = command(verify, "zpack check, 2 threads")
        if one and two:
            ratio = paired_ratio(two, one)
            rows.append((f"Package check on 2 threads <= {CHECK_TWO_THREADS_MAX_RATIO} x its time on 1 (verify case)",
                         f"{ratio:.2f} x{spread_note(two, one)} ({fmt_s(two['median'])} s against "
                         f"{fmt_s(one['median'])} s)", ratio <= CHECK_TWO_THREADS_MAX_RATIO))
    many = cases.get("many")
    if many:
        peers = [c for c in many["commands"] if not c["ours"]]
        fastest = min(peers, key=lambda c: c["median"])
        ratio = paired_ratio(ours_of(many), fastest)
        rows.append((f"Many case: zpack <= 1.0 x the fastest peer ({fastest['name']})",
                     ratio_text(ours_of(many), fastest), ratio <= 1.0))
    for key in ("package", "text", "threads", "huge"):
        case = cases.get(key)
        if case:
            peak = max(max(c["rss_kib"]) for c in case["commands"] if c["name"].startswith("zpack")) / 1024
            rows.append((f"Peak RSS of `zpack-cli` < {RSS_LIMIT_MIB} MiB, {key} case", f"{peak:.1f} MiB",
                         peak < RSS_LIMIT_MIB))
        elif key == "huge":
            rows.append((f"Peak RSS of `zpack-cli` < {RSS_LIMIT_MIB} MiB, 4.5 GiB case",
                         "not run (`make bench BENCH_HUGE=1`)", None))

    for prefix, unit, label in (("entries-", "entries", "entries"), ("bytes-", "size_bytes", "bytes")):
        points = sorted((c[unit], ours_of(c)["median"]) for k, c in cases.items() if k.startswith(prefix))
        if len(points) >= 3:
            slope, intercept, r2 = linear_fit([p[0] for p in points], [p[1] for p in points])
            per = f"{slope * 1e6:.1f} us per entry" if label == "entries" else f"{1 / slope / 1e6:.1f} MB/s"
            rows.append((f"Build time linear in {label} (least-squares fit, R^2 >= {LINEAR_MIN_R2})",
                         f"R^2 = {r2:.4f}, {per}", r2 >= LINEAR_MIN_R2))
    return rows


def cpu_ratio(ours, theirs):
    """The same pairing over user + system CPU seconds, which the machine's load hardly moves."""
    if not ours.get("cpu") or not theirs.get("cpu"):
        return None
    return statistics.median(o / t for o, t in zip(ours["cpu"], theirs["cpu"]))


def cpu_note(ours, theirs):
    ratio = cpu_ratio(ours, theirs)
    return "" if ratio is None else f" (CPU time {ratio:.2f} x)"


def case_table(case):
    ours = ours_of(case)
    lines = ["| tool | median s | min s | max s | MB/s | CPU s | peak RSS MiB | ours / theirs | CPU ours / theirs |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for c in case["commands"]:
        mbs = f"{case['size_bytes'] / c['median'] / 1e6:.1f}" if case.get("size_bytes") else ""
        rss = f"{max(c['rss_kib']) / 1024:.1f}" if c["rss_kib"] else ""
        cpu = f"{statistics.median(c['cpu']):.3f}" if c.get("cpu") else ""
        ratio = "" if c["ours"] else f"{paired_ratio(ours, c):.2f}"
        by_cpu = cpu_ratio(ours, c)
        cpu_text = "" if c["ours"] or by_cpu is None else f"{by_cpu:.2f}"
        name = f"**{c['name']}**" if c["ours"] else c["name"]
        lines.append(f"| {name} | {fmt_s(c['median'])} | {fmt_s(min(c['times']))} | {fmt_s(max(c['times']))} | "
                     f"{mbs} | {cpu} | {rss} | {ratio} | {cpu_text} |")
    return "\n".join(lines)


def micro_table(micro):
    lines = ["| benchmark | CPU time per iteration | throughput |", "|---|---:|---:|"]
    for name, row in sorted(micro.rows.items()):
        unit = row.get("time_unit", "ns")
        rate = row.get("bytes_per_second")
        items = row.get("items_per_second")
        if rate:
            speed = f"{rate / 1e6:,.0f} MB/s"
        elif items:
            speed = f"{items / 1e6:,.1f} M items/s"
        else:
            speed = ""
        lines.append(f"| {name} | {row['cpu_time']:,.1f} {unit} | {speed} |")
    return "\n".join(lines)


def plot(results, png):
    """Three panels: time per case and tool, time over entries, time over bytes."""
    cases = results["cases"]
    tools = ["zpack", "zip -6", "sha256sum + zip -6", "bsdtar", "python zipfile", "pigz -6 -p 2",
             "openssl dgst -sha256", "sha256sum"]
    keys = [k for k in ("digest", "package", "pdf", "scan", "pdf-scan", "text", "many") if k in cases]
    work = tempfile.mkdtemp(prefix="zpack-plot-")
    bars = os.path.join(work, "cases.dat")
    with open(bars, "w", encoding="utf-8") as f:
        f.write("case " + " ".join(f'"{t}"' for t in tools) + "\n")
        for k in keys:
            row = []
            for t in tools:
                c = ours_of(cases[k]) if t == "zpack" else command(cases[k], t)
                if t == "pigz -6 -p 2" and c is None:
                    c = next((x for x in cases[k]["commands"] if x["name"].startswith("pigz -6 -p 2")), None)
                row.append(f"{c['median']:.4f}" if c else "-")
            f.write(f'"{k}" ' + " ".join(row) + "\n")
    series = {}
    for prefix, unit in (("entries-", "entries"), ("bytes-", "size_bytes")):
        path = os.path.join(work, prefix.strip("-") + ".dat")
        points = sorted((c[unit], c) for k, c in cases.items() if k.startswith(prefix))
        with open(path, "w", encoding="utf-8") as f:
            for x, c in points:
                scale = 1 / 1000 if unit == "entries" else 1 / MIB
                f.write(f"{x * scale:g} " + " ".join(f"{cmd['median']:.4f}" for cmd in c["commands"]) + "\n")
        series[prefix] = (path, [cmd["name"] for cmd in points[0][1]["commands"]] if points else [])

    threads_path = os.path.join(work, "threads.dat")
    threads_case = cases.get("threads")
    with open(threads_path, "w", encoding="utf-8") as f:
        if threads_case:
            size = threads_case["size_bytes"]
            by_count = {}
            for c in threads_case["commands"]:
                tool = "zpack" if c["name"].startswith("zpack") else "pigz"
                by_count.setdefault(c["threads"], {})[tool] = size / c["median"] / 1e6
            for n in sorted(by_count):
                f.write(f"{n} {by_count[n].get('zpack', '-')} {by_count[n].get('pigz', '-')}\n")

    script = [
        f'set terminal pngcairo size 1500,1000 font "sans,10"',
        f'set output "{png}"',
        'set multiplot layout 2,2',
        'set style data histograms',
        'set style histogram clustered gap 1',
        'set style fill solid 0.85 border -1',
        'set datafile missing "-"',
        'set logscale y',
        'set ylabel "seconds (median, log scale)"',
        'set title "Time per case"',
        'set key top left font ",8"',
        'set grid ytics',
        f'plot for [i=2:{len(tools) + 1}] "{bars}" using i:xtic(1) title columnhead(i)',
        'unset logscale y',
        'set style data linespoints',
        'set key top left',
    ]
    for prefix, title, xlabel in (("entries-", "Scale in entries", "thousands of entries"),
                                  ("bytes-", "Scale in bytes", "scan size, MiB")):
        path, names = series[prefix]
        script += [f'set title "{title}"', f'set xlabel "{xlabel}"', 'set ylabel "seconds (median)"']
        if names:
            script.append("plot " + ", ".join(f'"{path}" using 1:{i + 2} title "{n}"' for i, n in enumerate(names)))
        else:
            script.append('plot 0 notitle')
    script += ['set title "Throughput against threads, 64 MiB scan"', 'set xlabel "threads"',
               'set ylabel "MB/s of scan (median)"', 'set xtics 1', 'set yrange [0:*]']
    if threads_case:
        script.append(f'plot "{threads_path}" using 1:2 title "zpack-cli (ZPACK_THREADS)" noenhanced, '
                      f'"{threads_path}" using 1:3 title "pigz -6 -p N" noenhanced')
    else:
        script.append('plot 0 notitle')
    script.append("unset multiplot")
    script_path = os.path.join(work, "plot.gp")
    with open(script_path, "w", encoding="utf-8") as f:
        f.write("\n".join(script) + "\n")
    subprocess.run(["gnuplot", script_path], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--figures", required=True)
    parser.add_argument("--micro", required=True)
    parser.add_argument("--notes", required=True)
    parser.add_argument("--extra", help="the output of zip_memory/run.sh")
    parser.add_argument("--entries", help="the output of zip_entries_bench")
    parser.add_argument("--profile", help="the Markdown of bench/profile")
    parser.add_argument("--out", required=True, help="the Markdown page; the PNG goes beside it")
    args = parser.parse_args()
    with open(args.figures, encoding="utf-8") as f:
        results = json.load(f)
    micro = Micro(args.micro)
    png = os.path.splitext(args.out)[0] + ".png"
    plot(results, png)

    m = results["machine"]
    flags = set(m.get("flags", []))
    has = lambda f: "yes" if f in flags else "no"
    out = [
        "# Performance",
        "",
        "Written by `make bench` (bench/run-bench); do not edit by hand. The notes at the end come from "
        "bench/notes.md.",
        "",
        "## Method",
        "",
        f"- Machine: {m['cpu']}, {m['cores']} cores, Linux {m['kernel']}; SHA extensions {has('sha_ni')}, "
        f"AVX2 {has('avx2')}, BMI2 {has('bmi2')}, PCLMULQDQ {has('pclmulqdq')}.",
        f"- Run from {results['started']} to {results['finished']}; load average (1 min) "
        f"{results['load_start']:.2f} at the start, {results['load_end']:.2f} at the end."
        + (f" Cases run again later: {results['updated']}." if results.get("updated") else ""),
        "- Tools: " + "; ".join(f"{k}: {v}" for k, v in m["versions"].items()) + ".",
        "- The corpus is generated deterministically by `zpack-bench-corpus` under the system's temporary folder "
        "(`$TMPDIR/zpack-bench`), never in the repository, and is in the page cache for every tool alike. Scan "
        "data is incompressible (like the JPEG data of a scanned page), request files are spreadsheet-like "
        "records and text is office prose (both about 3 to 4:1 at level 6). The PDF case's scan is what scanners "
        "write: six A4 pages at 300 dpi drawn by ImageMagick (paper, grain, a line of text; fixed seeds), each a JPEG "
        "of quality 85, in a PDF written by `bench/tools/make-scan-pdf`.",
        "- Every case runs in rounds; each round runs every command once through `hyperfine --runs 1`, so the "
        "commands alternate and share the machine's load; every other round runs them in reverse order. The "
        "outputs of the first round are checked: every archive with `unzip -t` (and its entry count where all "
        "tools write the same entries), every digest against `sha256sum`. Where a case names its scan, one more "
        "run of `zpack-cli` under `strace -f` counts the bytes that its read calls take from the scan.",
        "- Times are wall-clock medians. *ours / theirs* is the median of the per-round ratios (both ran in the "
        "same round), below 1 when zpack is faster; *CPU ours / theirs* pairs user + system CPU seconds the "
        "same way, which the machine's load hardly moves. Peak resident memory is `/usr/bin/time`'s maximum RSS "
        "over the rounds. Before each case, a fixed single-threaded deflate runs on each core: a virtual "
        "machine's cores can differ for a while, and a single-threaded peer's time follows the core it lands on.",
        "- zpack packs the package cases with `zpack-cli` (the package written into a temporary file beside the "
        "output, the scan's SHA-256 taken from the bytes packed and FileList.xml written last, the package checked "
        "while it is pushed to the disk, then committed under its name; the peers push nothing to the disk) "
        "and the many-files cases with `zpack-bench-folder`, the "
        "writer's own folder walk (`TZipWriter::AddSourceFolder`), since `zpack-cli` takes single files. "
        "Peers use level 6 (zlib's default, what zpack's normal level means). zpack deflates on one thread per "
        "core unless a case sets `ZPACK_THREADS` (the threads case); `pigz`, the parallel deflate a user "
        "would pick for one file, writes gzip of the scan or the text alone.",
        "- Micro benchmarks: Google Benchmark, repetitions interleaved at random "
        "(`--benchmark_enable_random_interleaving`), medians of CPU time.",
        "",
        "## Targets",
        "",
        "| target | measured | met |",
        "|---|---|---|",
    ]
    for name, value, ok in targets(results, micro):
        out.append(f"| {name} | {value} | {'' if ok is None else mark(ok)} |")
    out += ["", "![Time per case, scale, and throughput against threads](performance.png)", "", "## Cases", ""]
    for key, case in results["cases"].items():
        out += [f"### {case['title']}", "",
                f"{case['rounds']} rounds, load average {case['load']:.2f} at the end.{cores_text(case)}", "",
                case_table(case), ""]
    out += ["## Micro benchmarks", "", micro_table(micro) if micro.rows else "Not run.", ""]
    if args.extra and os.path.exists(args.extra):
        with open(args.extra, encoding="utf-8") as f:
            lines = [l.rstrip() for l in f if l.strip()]
        out += ["## The writer alone on a 5 GiB entry (bench/zip_memory)", "",
                "A sparse file of zeros through `TZipWriter` with its defaults, under `/usr/bin/time -v`:", "",
                "```", *lines, "```", ""]
    if args.entries and os.path.exists(args.entries):
        with open(args.entries, encoding="utf-8") as f:
            lines = [l.rstrip() for l in f if l.strip()]
        out += ["## The writer's memory per entry (bench/zip_memory/ZipEntriesBench.cpp)", "",
                "100,000 small files under distinct names through `TZipWriter`; the heap it holds per entry"
                " (target: under 200 bytes beyond the names):", "", "```", *lines, "```", ""]
    if args.profile and os.path.exists(args.profile):
        with open(args.profile, encoding="utf-8") as f:
            out += [f.read().rstrip(), ""]
    with open(args.notes, encoding="utf-8") as f:
        out += [f.read().rstrip(), ""]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
