#!/usr/bin/env python3
"""Times zpack against the tools a user would pick instead, on the same files, in one run.

Each case is run in rounds: every round runs every command of the case once through
hyperfine, so the commands alternate and share whatever load the machine has; every
other round runs them in reverse order. Each command is wrapped in /usr/bin/time, which
records its peak resident memory and CPU time. The corpus was just written, so it is in
the page cache for every tool alike. The outputs of the first round are checked (every
archive with unzip -t and its entry count, every digest against sha256sum), so that no
tool is timed doing less than the others.

zpack-cli runs with its default of one deflate thread per core unless a case sets
ZPACK_THREADS itself (the thread scaling case); a ZPACK_THREADS in the caller's environment
is ignored. pigz, the parallel deflate a user would pick for one file, is timed on the scan
and the text alone, and on as many threads as zpack in the scaling case.

Where a case names its scan, one more run of zpack-cli under strace counts the bytes its read
calls take from the scan (the package, scan and PDF cases: each byte once is the target).
The PDF case packs a scan as scanners write it, six JPEG pages in a PDF made by
bench/tools/make-scan-pdf, beside the package case's 20 request files.

Writes one JSON file with every time and memory figure; bench/report.py turns it into
docs/performance.md.
"""

import argparse
import json
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Python's zipfile at level 6, as a user would script it: files or whole folders.
PY_ZIPFILE = r"""
import os, sys, zipfile
out, *sources = sys.argv[1:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for s in sources:
        if os.path.isdir(s):
            for root, dirs, files in os.walk(s):
                dirs.sort()
                for f in sorted(files):
                    z.write(os.path.join(root, f))
        else:
            z.write(s)
"""

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# OpenSSL's capability mask with the SHA extensions (leaf 7, EBX bit 29) cleared: what
# openssl does on a processor without them.
OPENSSL_NO_SHA = "env OPENSSL_ia32cap=:~0x20000000"


def log(text):
    print(f"[bench {time.strftime('%H:%M:%S')}] {text}", flush=True)


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def load_average():
    return os.getloadavg()[0]


def core_seconds():
    """Seconds of one fixed single-threaded deflate (4 MiB of random bytes, level 6) on each
    processor this process may use, the best of three. A virtual machine's cores can differ
    by a tenth or more for a while (a neighbour on the host), and a single-threaded peer
    lands on either: its times, and the ratios against it, follow the core it got."""
    import random
    import zlib
    data = random.Random(1).randbytes(4 << 20)
    allowed = os.sched_getaffinity(0)
    seconds = {}
    try:
        for cpu in sorted(allowed):
            os.sched_setaffinity(0, {cpu})
            best = None
            for _ in range(3):
                start = time.perf_counter()
                zlib.compress(data, 6)
                took = time.perf_counter() - start
                best = took if best is None else min(best, took)
            seconds[str(cpu)] = best
    finally:
        os.sched_setaffinity(0, allowed)
    return seconds


class Command:
    """One tool on one case: the shell text, the file it writes (removed before each run)
    and how its output is checked."""

    def __init__(self, name, shell, output=None, check="zip", ours=False):
        self.name = name
        self.shell = shell
        self.output = output
        self.check = check
        self.ours = ours


class Runner:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.abspath(args.bin_dir)
        self.work = args.work
        self.out = os.path.join(self.work, "out")
        os.makedirs(self.out, exist_ok=True)
        self.pyzip = os.path.join(self.work, "pyzipfile.py")
        with open(self.pyzip, "w", encoding="utf-8") as f:
            f.write(PY_ZIPFILE)
        self.results = {"cases": {}, "machine": machine_facts(), "started": time.strftime("%Y-%m-%d %H:%M:%S"),
                        "load_start": load_average()}
        self.tools_present = {t for t in ("7z", "pigz") if shutil.which(t)}
        self.previous = None
        if args.update and os.path.exists(args.json):
            with open(args.json, encoding="utf-8") as f:
                self.previous = json.load(f)

    def save(self):
        """Writes the figures so far, so that a failing case loses none of the others."""
        self.results["finished"] = time.strftime("%Y-%m-%d %H:%M:%S")
        self.results["load_end"] = load_average()
        results = self.results
        if self.previous is not None:
            results = json.loads(json.dumps(self.previous))
            results["cases"].update(self.results["cases"])
            results["updated"] = (f"{self.results['started']} to {self.results['finished']} (load "
                                  f"{self.results['load_start']:.2f} to {self.results['load_end']:.2f}): "
                                  + ", ".join(self.results["cases"]))
        with open(self.args.json, "w", encoding="utf-8") as f:
            json.dump(results, f, indent=1)

    def tool(self, name):
        paths = {"zpack-cli": os.path.join(self.bin, "cli", "zpack-cli")}
        return paths.get(name, os.path.join(self.bin, "bench", name))

    def corpus(self, *args):
        folder = os.path.join(self.work, "corpus", "-".join(str(a) for a in args))
        log(f"corpus {' '.join(str(a) for a in args)}")
        run([self.tool("zpack-bench-corpus"), *[str(a) for a in args], folder])
        return folder

    def wrap(self, command, rss_file):
        inner = command.shell if " && " not in command.shell else f"sh -c {shlex.quote(command.shell)}"
        return f"/usr/bin/time -f '%M %U %S' -a -o {shlex.quote(rss_file)} {inner}"

    def verify(self, command, cwd, expected_entries, expected_digest):
        """Checks the output of one command; returns the compressed size of its first entry
        (of the whole file for gzip), or None."""
        if command.check == "zip":
            listing = run(["unzip", "-Z1", command.output], capture_output=True, text=True).stdout.split()
            run(["unzip", "-tqq", command.output], capture_output=True)
            if command.output.endswith(".zip") and "zpack" in command.name and "7z" in self.tools_present:
                # 7-Zip's own inflate and CRC check too, for the archives zpack writes.
                run(["7z", "t", command.output], capture_output=True)
            files = [n for n in listing if not n.endswith("/")]
            if expected_entries is not None and len(files) != expected_entries:
                raise SystemExit(f"{command.name}: {len(files)} entries in its archive, {expected_entries} expected")
            return first_entry_size(command.output)
        elif command.check == "python":
            # Reads every entry through Python's zipfile, which checks each CRC-32.
            script = "import sys, zipfile; bad = zipfile.ZipFile(sys.argv[1]).testzip(); sys.exit(bad is not None)"
            run([sys.executable, "-c", script, command.output])
        elif command.check == "gzip":
            run(["gzip", "-t", command.output])
            return os.path.getsize(command.output)
        elif command.check == "digest":
            printed = subprocess.run(command.shell, shell=True, cwd=cwd, check=True, capture_output=True,
                                     text=True).stdout.split()
            digest = printed[-1] if printed and printed[0].startswith("SHA2-256") else printed[0]
            if digest.lower() != expected_digest:
                raise SystemExit(f"{command.name}: digest {digest}, sha256sum says {expected_digest}")
        return None

    def scan_reads(self, command, cwd, scan):
        """Bytes that one run of command reads from the scan, counted by strace over every read
        system call of every thread (the descriptors resolved to their paths), or None when
        strace is missing."""
        if not shutil.which("strace"):
            return None
        trace = os.path.join(self.out, "reads.strace")
        if command.output and os.path.exists(command.output):
            os.remove(command.output)
        run(["strace", "-f", "-qq", "-y", "-e", "signal=none", "-o", trace,
             "-e", "trace=read,pread64,readv,preadv,preadv2,copy_file_range,sendfile", "sh", "-c", command.shell],
            cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        path = os.path.realpath(os.path.join(cwd, scan))
        total = 0
        with open(trace, "rb") as f:
            for line in f:
                # "PID read(3</path/scan.pdf>, ..., 61440) = 61440": the first argument is the
                # descriptor read from.
                at = line.find(b"(")
                if at < 0 or b"<" + path.encode() + b">" not in line[at:at + len(path) + 24]:
                    continue
                result = line.rsplit(b"=", 1)[-1].split()[0] if b"=" in line else b""
                if result.lstrip(b"-").isdigit() and int(result) > 0:
                    total += int(result)
        os.remove(trace)
        return {"bytes": total, "size": os.path.getsize(path)}

    def case(self, key, title, cwd, commands, rounds, entries=None, digest=None, size_bytes=None, threads=None,
             scan=None):
        """Runs one case in rounds and keeps every figure. threads: the thread count of each
        command, by name, for the scaling case. scan: the scan's file, whose bytes read by
        zpack are counted once more under strace."""
        cores = core_seconds()
        log(f"case {key}: {len(commands)} commands x {rounds} rounds (load {load_average():.2f}, fixed deflate "
            + ", ".join(f"CPU {c} {s:.3f} s" for c, s in cores.items()) + ")")
        rss_files = {c.name: os.path.join(self.out, f"{key}-{i}.rss") for i, c in enumerate(commands)}
        for f in rss_files.values():
            if os.path.exists(f):
                os.remove(f)
        times = {c.name: [] for c in commands}
        sizes = {}
        for r in range(rounds):
            order = commands if r % 2 == 0 else list(reversed(commands))
            export = os.path.join(self.out, f"{key}-round.json")
            argv = ["hyperfine", "--runs", "1", "--style", "none", "--export-json", export]
            for c in order:
                argv += ["--prepare", f"rm -f {shlex.quote(c.output)}" if c.output else "true"]
            for c in order:
                argv += ["-n", c.name, self.wrap(c, rss_files[c.name])]
            run(argv, cwd=cwd, stdout=subprocess.DEVNULL)
            with open(export, encoding="utf-8") as f:
                for result in json.load(f)["results"]:
                    times[result["command"]].append(result["times"][0])
            if r == 0:
                for c in commands:
                    sizes[c.name] = self.verify(c, cwd, entries, digest)
        rss = {}
        cpu = {}
        for c in commands:
            with open(rss_files[c.name], encoding="utf-8") as f:
                records = [line.split() for line in f if len(line.split()) == 3]
            rss[c.name] = [int(kib) for kib, _, _ in records]
            cpu[c.name] = [float(user) + float(system) for _, user, system in records]
        reads = None
        if scan:
            reads = self.scan_reads(next(c for c in commands if c.ours), cwd, scan)
        self.results["cases"][key] = {
            "title": title,
            "scan_reads": reads,
            "size_bytes": size_bytes,
            "entries": entries,
            "rounds": rounds,
            "load": load_average(),
            "core_seconds": cores,
            "commands": [{"name": c.name, "ours": c.ours, "shell": c.shell, "times": times[c.name],
                          "rss_kib": rss[c.name], "cpu": cpu[c.name], "median": statistics.median(times[c.name]),
                          "first_entry_size": sizes.get(c.name),
                          "threads": (threads or {}).get(c.name)} for c in commands],
        }
        summary = ", ".join(f"{c.name} {statistics.median(times[c.name]):.3f}s" for c in commands)
        log(f"  {summary}")
        self.save()

    # ---- The cases ---------------------------------------------------------------------

    def zpack_cli(self, output, files, threads=None, extra=""):
        """zpack-cli's command line: one deflate thread per core, or the given count."""
        env = "env -u ZPACK_THREADS" if threads is None else f"env ZPACK_THREADS={threads}"
        q = " ".join(shlex.quote(f) for f in files)
        return f"{env} {self.tool('zpack-cli')}{extra} -o {output} {q}"

    def pigz(self, output, path, threads):
        return f"pigz -6 -p {threads} -c {shlex.quote(path)} > {shlex.quote(output)}"

    def pack_commands(self, key, files, ours_cli=True):
        """zpack and the peers packing the same files (the scan first)."""
        q = " ".join(shlex.quote(f) for f in files)
        o = lambda name: os.path.join(self.out, f"{key}-{name}.zip")
        cmds = []
        if ours_cli:
            cmds.append(Command("zpack-cli", self.zpack_cli(o("zpack"), files), o("zpack"), ours=True))
        cmds += [
            Command("zip -6", f"zip -q -6 {o('zip')} {q}", o("zip")),
            Command("sha256sum + zip -6", f"sha256sum {shlex.quote(files[0])} > /dev/null && zip -q -6 {o('shazip')} {q}",
                    o("shazip")),
            Command("bsdtar", f"bsdtar --format zip --options zip:compression-level=6 -cf {o('bsdtar')} {q}",
                    o("bsdtar")),
            Command("python zipfile", f"python3 {self.pyzip} {o('python')} {q}", o("python")),
        ]
        return cmds

    def folder_commands(self, key, folder, peers):
        o = lambda name: os.path.join(self.out, f"{key}-{name}.zip")
        cmds = [Command("zpack (folder walk)", f"{self.tool('zpack-bench-folder')} {o('zpack')} {folder}", o("zpack"),
                        ours=True)]
        all_peers = {
            "zip -6": Command("zip -6", f"zip -q -6 -r {o('zip')} {folder}", o("zip")),
            "bsdtar": Command("bsdtar", f"bsdtar --format zip --options zip:compression-level=6 -cf {o('bsdtar')} {folder}",
                              o("bsdtar")),
            "python zipfile": Command("python zipfile", f"python3 {self.pyzip} {o('python')} {folder}", o("python")),
        }
        return cmds + [all_peers[p] for p in peers]

    def digest_case(self, path):
        digest = run(["sha256sum", path], capture_output=True, text=True).stdout.split()[0]
        q = shlex.quote(path)
        sha = self.tool("zpack-bench-sha256")
        cmds = [
            Command("zpack SHA-256", f"{sha} {q}", check="digest", ours=True),
            Command("openssl dgst -sha256", f"openssl dgst -sha256 {q}", check="digest"),
            Command("sha256sum", f"sha256sum {q}", check="digest"),
        ]
        # The path this machine does not pick, against openssl on the same footing.
        flags = machine_facts()["flags"]
        if "sha_ni" in flags:
            cmds.append(Command("openssl, no SHA extensions", f"{OPENSSL_NO_SHA} openssl dgst -sha256 {q}",
                                check="digest"))
        if "avx2" in flags and "bmi2" in flags:
            cmds.append(Command("zpack SHA-256, AVX2 path", f"{sha} --variant avx2 {q}", check="digest", ours=True))
        cmds.append(Command("zpack SHA-256, portable path", f"{sha} --variant portable {q}", check="digest",
                            ours=True))
        self.case("digest", "SHA-256 of a 256 MiB file", os.path.dirname(path), cmds, self.args.rounds * 2,
                  digest=digest, size_bytes=os.path.getsize(path))

    def pdf_corpus(self):
        """A scan as scanners write it, a PDF of six JPEG pages (about 19 MB, which deflate
        hardly shrinks), beside the 20 request files of the package case."""
        folder = os.path.join(self.work, "corpus", "pdf")
        log("corpus pdf")
        run([self.tool("zpack-bench-corpus"), "requests", "20", folder])
        run([os.path.join(SOURCE_DIR, "bench", "tools", "make-scan-pdf"), folder, "6"])
        return folder

    def pdf_cases(self, rounds):
        folder = self.pdf_corpus()
        files = ["scan.pdf"] + [f"request_{i:02d}.xls" for i in range(1, 21)]
        cmds = [c for c in self.pack_commands("pdf", files) if c.name in ("zpack-cli", "zip -6")]
        self.case("pdf", "PDF: a 19 MB PDF of six JPEG pages + 20 request files of ~300 KiB", folder, cmds, rounds,
                  size_bytes=sum(os.path.getsize(os.path.join(folder, f)) for f in files), scan="scan.pdf")
        gz = os.path.join(self.out, "pdf-scan-pigz.gz")
        cmds = [Command("zpack-cli", self.zpack_cli(os.path.join(self.out, "pdf-scan-zpack.zip"),
                                                    ["scan.pdf", "request_01.xls"]),
                        os.path.join(self.out, "pdf-scan-zpack.zip"), ours=True),
                Command("pigz -6 -p 2", self.pigz(gz, "scan.pdf", 2), gz, check="gzip")]
        self.case("pdf-scan", "PDF scan alone: the 19 MB PDF (zpack-cli with one request file, which it needs)",
                  folder, cmds, rounds, size_bytes=os.path.getsize(os.path.join(folder, "scan.pdf")),
                  scan="scan.pdf")

    def scan_case(self, package, rounds):
        """The scan alone: pigz, the parallel deflate anchor, against zpack-cli, which needs one
        request file besides the scan (the smallest of the corpus's)."""
        files = ["scan.pdf", "request_01.xls"]
        gz = os.path.join(self.out, "scan-pigz.gz")
        cmds = [Command("zpack-cli", self.zpack_cli(os.path.join(self.out, "scan-zpack.zip"), files),
                        os.path.join(self.out, "scan-zpack.zip"), ours=True),
                Command("pigz -6 -p 2", self.pigz(gz, "scan.pdf", 2), gz, check="gzip"),
                Command("zip -6", f"zip -q -6 {os.path.join(self.out, 'scan-zip.zip')} scan.pdf",
                        os.path.join(self.out, "scan-zip.zip"))]
        self.case("scan", "Scan: the 64 MiB scan alone (zpack-cli with one request file, which it needs)", package,
                  cmds, rounds, size_bytes=os.path.getsize(os.path.join(package, "scan.pdf")), scan="scan.pdf")

    def threads_case(self, package, rounds):
        """Throughput against thread count: zpack-cli with ZPACK_THREADS=1..N and pigz -p 1..N on
        the scan, N the number of cores (at least 2)."""
        files = ["scan.pdf", "request_01.xls"]
        counts = list(range(1, max(2, os.cpu_count() or 1) + 1))
        cmds, threads = [], {}
        for n in counts:
            name = f"zpack-cli, {n} thread{'s' if n > 1 else ''}"
            out = os.path.join(self.out, f"threads-zpack-{n}.zip")
            cmds.append(Command(name, self.zpack_cli(out, files, threads=n), out, ours=n == 1))
            threads[name] = n
        for n in counts:
            name = f"pigz -6 -p {n}"
            out = os.path.join(self.out, f"threads-pigz-{n}.gz")
            cmds.append(Command(name, self.pigz(out, "scan.pdf", n), out, check="gzip"))
            threads[name] = n
        self.case("threads", "Threads: the 64 MiB scan on 1 to N threads", package, cmds, rounds,
                  size_bytes=os.path.getsize(os.path.join(package, "scan.pdf")), threads=threads)

    def verify_case(self, package, files):
        """The package check that every build runs before its save, alone on the package case's
        package, beside the tools that test an archive's CRCs."""
        built = os.path.join(self.out, "verify-package.zip")
        q = " ".join(shlex.quote(f) for f in files)
        run(f"{self.tool('zpack-cli')} -o {built} {q}", shell=True, cwd=package, stdout=subprocess.DEVNULL)
        b = shlex.quote(built)
        script = "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)"
        # The check alone on one thread and on two: what hashing beside the inflate saves.
        check = self.tool('zpack-bench-check')
        cmds = [
            Command("zpack-cli --verify", f"{self.tool('zpack-cli')} --verify {b} > /dev/null", check="none", ours=True),
            Command("zpack check, 1 thread", f"{check} --threads 1 {b}", check="none", ours=True),
            Command("zpack check, 2 threads", f"{check} --threads 2 {b}", check="none", ours=True),
            Command("unzip -tqq", f"unzip -tqq {b}", check="none"),
            Command("python zipfile testzip", f"python3 -c {shlex.quote(script)} {b}", check="none"),
        ]
        self.case("verify", "Package check: the package case's package read back", package, cmds,
                  self.args.rounds * 2, size_bytes=os.path.getsize(built))

    def run_all(self):
        rounds = self.args.rounds
        package = self.corpus("package")
        text = self.corpus("text")
        files = ["scan.pdf"] + [f"request_{i:02d}.xls" for i in range(1, 21)]
        only = self.args.only
        if "digest" in only:
            self.digest_case(os.path.join(text, "text.txt"))
        if "package" in only:
            self.case("package", "Package: 64 MiB scan + 20 request files of ~300 KiB", package,
                      self.pack_commands("package", files), rounds, entries=None,
                      size_bytes=sum(os.path.getsize(os.path.join(package, f)) for f in files), scan="scan.pdf")
        if "verify" in only:
            self.verify_case(package, files)
        if "scan" in only:
            self.scan_case(package, rounds)
        if "pdf" in only:
            self.pdf_cases(rounds)
        if "threads" in only:
            self.threads_case(package, max(2, rounds // 2))
        if "text" in only:
            cmds = self.pack_commands("text", ["text.txt", "request_01.xls"])
            cmds.append(Command("pigz -6 -p 2 (text alone)", self.pigz(os.path.join(self.out, "text-pigz.gz"),
                                                                     "text.txt", 2),
                                os.path.join(self.out, "text-pigz.gz"), check="gzip"))
            self.case("text", "Text: 256 MiB of prose + 1 request file", text, cmds, max(1, rounds // 2),
                      size_bytes=os.path.getsize(os.path.join(text, "text.txt")))

        many_count = self.args.many
        many = self.corpus("many", many_count)
        if "many" in only:
            self.case("many", f"Many: {many_count:,} files of 1-8 KiB, packed by a folder walk", many,
                      self.folder_commands("many", "files", ["zip -6", "bsdtar", "python zipfile"]), rounds,
                      entries=many_count, size_bytes=folder_bytes(os.path.join(many, "files")))

        for n in self.args.scale_entries if "scale" in only else []:
            folder = self.corpus("many", n)
            self.case(f"entries-{n}", f"Scale: {n:,} entries", folder,
                      self.folder_commands(f"entries-{n}", "files", ["python zipfile"]), self.args.scale_rounds,
                      entries=n, size_bytes=folder_bytes(os.path.join(folder, "files")))
        for mib in self.args.scale_mib if "scale" in only else []:
            folder = self.corpus("scan", mib)
            cmds = [c for c in self.pack_commands(f"bytes-{mib}", ["scan.pdf", "request_01.xls"])
                    if c.name in ("zpack-cli", "sha256sum + zip -6")]
            self.case(f"bytes-{mib}", f"Scale: {mib} MiB scan", folder, cmds, self.args.scale_rounds,
                      size_bytes=mib << 20)

        if self.args.huge:
            huge = self.corpus("huge")
            cmds = [c for c in self.pack_commands("huge", ["scan.pdf", "request_01.xls"]) if c.name == "zpack-cli"]
            self.case("huge", "Huge: 4.5 GiB scan (memory check)", huge, cmds, 1,
                      size_bytes=os.path.getsize(os.path.join(huge, "scan.pdf")))
            os.remove(cmds[0].output)



def first_entry_size(archive):
    """The compressed size of an archive's first entry, as Python's zipfile reads it."""
    import zipfile
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        return infos[0].compress_size if infos else None


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(root, f)) for root, _, files in os.walk(folder) for f in files)


def machine_facts():
    facts = {"cpu": platform.processor(), "cores": os.cpu_count(), "flags": []}
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name") and facts["cpu"] in ("", platform.processor()):
                    facts["cpu"] = line.split(":", 1)[1].strip()
                if line.startswith("flags"):
                    facts["flags"] = line.split(":", 1)[1].split()
                    break
    except OSError:
        pass
    versions = {}
    for name, argv in {"zip": ["zip", "-v"], "openssl": ["openssl", "version"], "bsdtar": ["bsdtar", "--version"],
                       "python": [sys.executable, "--version"], "sha256sum": ["sha256sum", "--version"],
                       "hyperfine": ["hyperfine", "--version"], "pigz": ["pigz", "--version"]}.items():
        try:
            out = subprocess.run(argv, capture_output=True, text=True).stdout.splitlines()
            line = next((l for l in out if l.strip() and not l.startswith("Copyright")), "")
            versions[name] = line.strip()
        except OSError:
            versions[name] = "not found"
    facts["versions"] = versions
    facts["kernel"] = platform.release()
    return facts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True, help="the CMake build folder with the benchmark tools")
    parser.add_argument("--work", default=None, help="corpus and output folder (default: under the system temp)")
    parser.add_argument("--json", required=True, help="where to write the figures")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--scale-rounds", type=int, default=2)
    parser.add_argument("--many", type=int, default=20000)
    parser.add_argument("--scale-entries", type=int, nargs="*", default=[1000, 10000, 65536, 100000])
    parser.add_argument("--scale-mib", type=int, nargs="*", default=[16, 64, 256])
    parser.add_argument("--huge", action="store_true", help="also the 4.5 GiB case")
    parser.add_argument("--only", nargs="*",
                        default=["digest", "package", "verify", "scan", "pdf", "threads", "text", "many", "scale"],
                        help="the cases to run (for trying out a change)")
    parser.add_argument("--update", action="store_true",
                        help="keep the other cases of an existing --json file and replace only those run now")
    args = parser.parse_args()
    if args.work is None:
        args.work = os.path.join(tempfile.gettempdir(), "zpack-bench")
    os.makedirs(args.work, exist_ok=True)
    runner = Runner(args)
    runner.run_all()
    runner.save()
    log(f"figures written to {args.json}")


if __name__ == "__main__":
    main()
