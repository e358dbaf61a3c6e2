#!/usr/bin/python3
"""zpack-cli.exe under Wine beside the Linux build's zpack-cli, on the same inputs.

    WineCliTest.py TEST... --linux LINUX_CLI --windows WINDOWS_CLI --emulator EMULATOR...

TEST names a class below (SamePackageTest, BadInputTest); EMULATOR is the line the Windows
build runs its programs with (/usr/bin/env WINEPREFIX=... WINEDEBUG=-all .../wine64). The
script runs on the host and starts each program itself: the Linux one directly, the Windows
one under Wine, a few times per case.

Wine takes the time zone as a Linux program does: each Windows process asks the C library
(TZ, else /etc/localtime) for the offset that FileTimeToLocalFileTime applies. The builds
here run with the same TZ, a zone with a constant offset other than zero.
"""

import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Three hours east of UTC all year round.
TIME_ZONE = "Europe/Moscow"
TIME_ZONE_OFFSET = 3 * 3600

linux_cli = None
windows_cli = None
wine_command = []
wine_environment = {}
windows_temp = None
server_started = False
samples = None


class Run:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out = completed.stdout.decode("utf-8", "replace")
        self.err = completed.stderr.decode("utf-8", "replace")

    def __repr__(self):
        return "status %d\nstdout:\n%s\nstderr:\n%s" % (self.status, self.out, self.err)


def run_linux(folder, arguments, temp):
    environment = dict(os.environ, TZ=TIME_ZONE, TMPDIR=temp, LC_ALL="C.UTF-8")
    return Run(subprocess.run([linux_cli] + arguments, cwd=folder, env=environment, capture_output=True,
                              timeout=120))


def run_windows(folder, arguments):
    environment = dict(os.environ, TZ=TIME_ZONE, **wine_environment)
    return Run(subprocess.run(wine_command + [windows_cli] + arguments, cwd=folder, env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120))


def windows_path(path):
    """The name a Windows program under Wine gives a Linux path: drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


def linux_path_of_drive(letter_path):
    """The Linux path of a Windows path on one of the prefix's drives (C:\\users\\...)."""
    drive, rest = letter_path[:2].lower(), letter_path[3:]
    return os.path.join(wine_environment["WINEPREFIX"], "dosdevices", drive, *rest.split("\\"))


def wine(arguments):
    """Runs a Windows program for its effect alone; its output goes nowhere."""
    subprocess.run(wine_command + arguments, env=dict(os.environ, **wine_environment), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def setUpModule():
    global server_started, windows_temp, samples
    if os.readlink(os.path.join(wine_environment["WINEPREFIX"], "dosdevices", "z:")) != "/":
        raise AssertionError("drive Z: of the Wine prefix is not the root folder, as windows_path() expects")
    # A server of our own unless one serves the prefix already (scripts/wine-tests starts
    # one), outside our output pipes, and Wine's services started before any run whose
    # output we read: a service started by such a run would hold its pipes for seconds.
    server_started = subprocess.run(["wineserver", "-p"], env=dict(os.environ, **wine_environment),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True).returncode == 0
    # Module clean-ups run however set-up ends; tearDownModule would not after a failed set-up.
    unittest.addModuleCleanup(stop_server)
    wine(["wineboot"])
    # Wine sets TEMP from its registry, whatever the environment says.
    temp = subprocess.run(wine_command + ["cmd", "/c", "echo", "%TEMP%"], env=dict(os.environ, **wine_environment),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300, check=True)
    windows_temp = linux_path_of_drive(temp.stdout.decode().strip())
    samples = tempfile.mkdtemp(prefix="zpack-wine-samples-")
    unittest.addModuleCleanup(shutil.rmtree, samples, ignore_errors=True)
    subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tests/support/MakeRequestSamples.py"), samples],
                   check=True)


def stop_server():
    if server_started:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, **wine_environment))


def noisy_bytes(size, seed):
    out = bytearray()
    block = seed.to_bytes(8, "little")
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


def listing(folder):
    """Every file and folder under folder: relative path -> content, or None for a folder."""
    result = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            result[os.path.relpath(os.path.join(root, name), folder)] = None
        for name in files:
            with open(os.path.join(root, name), "rb") as file:
                result[os.path.relpath(os.path.join(root, name), folder)] = file.read()
    return result


class CaseFolder:
    """A test folder: in/ for the inputs, out/ for the packages, tmp/ for the Linux build's TMPDIR."""

    def __init__(self, test):
        self.path = tempfile.mkdtemp(prefix="zpack-wine-")
        test.addCleanup(shutil.rmtree, self.path, ignore_errors=True)
        for name in ("in", "out", "tmp"):
            os.mkdir(os.path.join(self.path, name))

    def __truediv__(self, name):
        return os.path.join(self.path, name)


def birth_time_ns(path):
    """The file's birth time in nanoseconds, or None where the file system keeps none."""
    seconds, text = subprocess.run(["stat", "-c", "%W\t%w", path], capture_output=True, text=True,
                                   check=True).stdout.strip().split("\t")
    if seconds in ("0", "-") or text == "-":
        return None
    fraction = re.search(r"\.(\d+)", text)
    return int(seconds) * 10**9 + (int(fraction.group(1).ljust(9, "0")[:9]) if fraction else 0)


# Where a header keeps its DOS time and date, its name's length and its name.
LOCAL_HEADER = (10, 26, 30)
CENTRAL_HEADER = (12, 28, 46)


def header_offsets(data, entry_name):
    """The offsets of one entry's local and central headers in a package."""
    end = data.rfind(b"PK\x05\x06")
    entries, _, at = struct.unpack_from("<HII", data, end + 10)
    for _ in range(entries):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        if data[at + 46:at + 46 + name_length] == entry_name:
            return struct.unpack_from("<I", data, at + 42)[0], at
        at += 46 + name_length + extra_length + comment_length
    raise AssertionError("no entry %r" % entry_name)


def with_times_of(data, other, entry_name):
    """data with one entry's DOS time and date and its extra field (the NTFS times), in both of
    its headers, taken from the package other, which must lay the entry out alike."""
    data = bytearray(data)
    offsets = header_offsets(bytes(data), entry_name)
    assert offsets == header_offsets(other, entry_name), "the entry lies elsewhere in the other package"
    for at, (time_at, lengths_at, name_at) in zip(offsets, (LOCAL_HEADER, CENTRAL_HEADER)):
        name_length, extra_length = struct.unpack_from("<HH", data, at + lengths_at)
        assert (name_length, extra_length) == struct.unpack_from("<HH", other, at + lengths_at)
        data[at + time_at:at + time_at + 4] = other[at + time_at:at + time_at + 4]
        extra_at = at + name_at + name_length
        data[extra_at:extra_at + extra_length] = other[extra_at:extra_at + extra_length]
    return bytes(data)


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


class SamePackageTest(unittest.TestCase):
    SCAN = "скан №1 (копия).pdf"
    # A workbook, an HTML table and text: the last two are named on standard error.
    REQUESTS = [("Заявка №5.xls", "workbook.xls"), ("ЁЛКА ёлка єї ў °.xls", "table.xls"),
                ("a=b & c #1.xls", None)]

    def setUp(self):
        self.folder = CaseFolder(self)
        # Past 256 KiB: deflated in blocks on the worker threads.
        with open(self.folder / ("in/" + self.SCAN), "wb") as file:
            file.write(noisy_bytes(300000, 1))
        for name, sample in self.REQUESTS:
            if sample:
                shutil.copy(os.path.join(samples, sample), self.folder / ("in/" + name))
            else:
                with open(self.folder / ("in/" + name), "w") as file:
                    file.write("request " + name)
        self.inputs = [self.SCAN] + [name for name, _ in self.REQUESTS]

    def pin_times(self):
        """Wine reports a file's modification time as its creation time, and no call sets a
        birth time on Linux: each input's modification time is set to its birth time, which
        the Linux build reports as the creation time. Its access time is set a second later,
        so that reading it (relatime) does not move it between or during the builds."""
        for name in self.inputs:
            path = self.folder / ("in/" + name)
            birth = birth_time_ns(path)
            if birth is None:
                self.skipTest("the file system of %s keeps no birth times: the Linux build writes no NTFS times "
                              "there, where Windows always has a creation time" % self.folder.path)
            os.utime(path, ns=(birth + 10**9, birth))

    def build(self, run, output):
        self.pin_times()
        arguments = ["--tab", "1", "-o", "out/" + output, "--"] + ["in/" + name for name in self.inputs]
        if run is run_linux:
            return run_linux(self.folder.path, arguments, self.folder / "tmp")
        return run_windows(self.folder.path, arguments)

    def test_builds_the_bytes_of_the_linux_build_and_checks_them_alike(self):
        linux = self.build(run_linux, "linux.zip")
        windows = self.build(run_windows, "windows.zip")
        notes = ("«ЁЛКА ёлка єї ў °.xls»: Файл не похож на книгу Excel 97-2003: это HTML\n"
                 "«a=b & c #1.xls»: Файл не похож на книгу Excel 97-2003: это текст\n")
        self.assertEqual((linux.status, linux.out, linux.err), (0, self.folder / "out/linux.zip\n", notes), linux)
        self.assertEqual((windows.status, windows.out, windows.err),
                         (0, windows_path(self.folder / "out/windows.zip") + "\n", notes), windows)
        with open(self.folder / "out/linux.zip", "rb") as file:
            linux_package = file.read()
        with open(self.folder / "out/windows.zip", "rb") as file:
            windows_package = file.read()

        # Python's zipfile: the names in CP866 without the UTF-8 flag, the data, the CRCs.
        names = self.inputs + ["FileList.xml"]
        with zipfile.ZipFile(self.folder / "out/windows.zip", metadata_encoding="cp866") as package:
            self.assertEqual(package.namelist(), names)
            self.assertEqual([info.flag_bits & 0x800 for info in package.infolist()], [0] * len(names))
            self.assertIsNone(package.testzip())
            for name in self.inputs:
                with open(self.folder / ("in/" + name), "rb") as file:
                    self.assertEqual(package.read(name), file.read(), name)
            manifest = package.read("FileList.xml")
            # The DOS times are local times of the pinned zone, to the even second below.
            local = time.gmtime(os.stat(self.folder / ("in/" + self.SCAN)).st_mtime_ns // 10**9 + TIME_ZONE_OFFSET)
            self.assertEqual(package.getinfo(self.SCAN).date_time, local[:5] + (local[5] // 2 * 2,))
        # bsdtar, told the code page.
        listed = subprocess.run(["bsdtar", "--options", "hdrcharset=CP866", "-tf", self.folder / "out/windows.zip"],
                                capture_output=True, check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(listed.stdout.decode().splitlines(), names)

        # The manifest, byte for byte.
        with open(self.folder / ("in/" + self.SCAN), "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest().upper()
        expected = ('<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd" TypeZ="ZMatr" '
                    'Contract="%s" SHA256Hash="%s">' % (self.SCAN, digest) +
                    "".join('<File FileName="%s" FileSize="-1" SHA256Hash="NOCALC"/>' % name.replace("&", "&amp;")
                            for name, _ in self.REQUESTS) + "</FileList>")
        self.assertEqual(manifest, expected.encode())

        # The package check of either build says the same of it, and that it is good.
        linux_check = run_linux(self.folder.path, ["--verify", "out/windows.zip"], self.folder / "tmp")
        windows_check = run_windows(self.folder.path, ["--verify", "out/windows.zip"])
        self.assertEqual((windows_check.status, windows_check.err), (0, ""), windows_check)
        self.assertTrue(windows_check.out.splitlines()[-1].startswith("Пакет в порядке: 5 файлов"), windows_check)
        self.assertEqual(windows_check.out, linux_check.out)

        # The same bytes. The manifest is written during each build: its DOS time and its NTFS
        # times are the moments of two builds and are set equal first.
        self.assertEqual(len(windows_package), len(linux_package))
        same = with_times_of(windows_package, linux_package, b"FileList.xml")
        self.assertTrue(same == linux_package,
                        "the packages differ first at byte %d" % first_difference(same, linux_package))
        self.assertEqual(os.listdir(self.folder / "tmp"), [])


class TmpfsMount:
    """A tmpfs of the given size on folder, reached by Windows programs as a drive of its own."""

    def __init__(self, test, folder, size):
        if os.geteuid() != 0:
            test.skipTest("mounting a tmpfs needs root")
        os.makedirs(folder, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            test.skipTest("mount -t tmpfs failed: " + mounted.stderr)
        test.addCleanup(subprocess.run, ["umount", folder])
        self.folder = folder
        devices = os.path.join(wine_environment["WINEPREFIX"], "dosdevices")
        letter = next(letter for letter in "qrstuvwxy" if not os.path.lexists(os.path.join(devices, letter + ":")))
        os.symlink(folder, os.path.join(devices, letter + ":"))
        test.addCleanup(os.unlink, os.path.join(devices, letter + ":"))
        self.drive = letter.upper() + ":"

    def read_only(self):
        subprocess.run(["mount", "-o", "remount,ro", self.folder], check=True)


class BadInputTest(unittest.TestCase):
    """Each case: the same exit status and the same messages from both builds, but for the
    paths, each in its system's form, and the system's text of an error; nothing left behind."""

    # name, destination, arguments, standard error, the system's text of the error as
    # Linux and as Wine give it.
    CASES = [
        ("MissingRequest", "out", ["{dest}p.zip", "in/scan.pdf", "in/gone.xls", "in/a.xls"],
         'Cannot open file "{in}gone.xls". {error}\n', ("No such file or directory", "File not found.")),
        ("NamesWindowsCannotHold", "out",
         ["{dest}p.zip", "in/scan.pdf", "in/q?.xls", "in/a.xls", "in/CON.xls", "in/b.xls.", "in/€.xls", "in/c.xls "],
         'Недопустимое имя файла "q?.xls": символ "?" недопустим в именах файлов Windows!\n'
         'Недопустимое имя файла "CON.xls": "CON" — имя устройства Windows!\n'
         'Недопустимое имя файла "b.xls.": имя оканчивается точкой!\n'
         'Недопустимое имя файла "€.xls": символа "€" нет в кодовой странице CP866!\n'
         'Недопустимое имя файла "c.xls ": имя оканчивается пробелом!\n', ("", "")),
        ("DestinationIsAFolder", "folder", ["{dest}p.zip", "in/scan.pdf", "in/a.xls"],
         'Cannot create file "{dest}p.zip". {error}\n', ("Is a directory.", "Access denied.")),
        # Wine gives a read-only file system as access denied.
        ("DestinationReadOnly", "read-only", ["{dest}p.zip", "in/scan.pdf", "in/a.xls"],
         'Cannot create file "{dest}p.zip". {error}\n', ("Read-only file system.", "Access denied.")),
        ("DiskFull", "full", ["{dest}p.zip", "in/scan.pdf", "in/a.xls"], "Stream write error.\n", ("", "")),
    ]

    def arrange(self, destination):
        """Makes the destination folder; returns it, and the name Windows programs know it by."""
        out = self.folder / "out"
        if destination == "folder":
            os.makedirs(out + "/p.zip")
            with open(out + "/p.zip/kept.txt", "w") as file:
                file.write("kept")
        elif destination in ("read-only", "full"):
            volume = TmpfsMount(self, self.folder / "volume", 4 << 20 if destination == "read-only" else 1 << 20)
            with open(volume.folder + "/p.zip", "w") as file:
                file.write("an older package")
            if destination == "read-only":
                volume.read_only()
            return volume.folder, volume.drive
        return out, windows_path(out)

    def test_the_same_refusal_from_both_builds(self):
        for name, destination, arguments, message, errors in self.CASES:
            with self.subTest(name):
                try:
                    self.folder = CaseFolder(self)
                    # Bigger than the small volume, which still holds the manifest.
                    with open(self.folder / "in/scan.pdf", "wb") as file:
                        file.write(noisy_bytes(3 << 20, 2))
                    shutil.copy(os.path.join(samples, "workbook.xls"), self.folder / "in/a.xls")
                    folder, windows_name = self.arrange(destination)
                    self.check("Linux", folder, folder + "/", arguments, message, errors[0])
                    self.check("Windows", folder, windows_name + "\\", arguments, message, errors[1])
                finally:
                    self.doCleanups()

    def check(self, system, folder, dest, arguments, message, error):
        """Runs one build with the destination folder named dest and checks what it says and
        leaves."""
        before = listing(folder)
        temp_before = os.listdir(windows_temp)
        given = ["-o"] + [argument.replace("{dest}", dest) for argument in arguments]
        if system == "Linux":
            result = run_linux(self.folder.path, given, self.folder / "tmp")
            inputs = self.folder / "in/"
        else:
            result = run_windows(self.folder.path, given)
            inputs = windows_path(self.folder / "in/")
        expected = message.replace("{in}", inputs).replace("{dest}", dest).replace("{error}", error)
        self.assertEqual((result.status, result.out, result.err), (1, "", expected), system)
        self.assertEqual(listing(folder), before, system + ": the destination folder changed")
        self.assertEqual(os.listdir(self.folder / "tmp"), [], system + ": something left in TMPDIR")
        self.assertEqual(sorted(os.listdir(windows_temp)), sorted(temp_before), system + ": something left in TEMP")


def main():
    global linux_cli, windows_cli, wine_command
    parser = argparse.ArgumentParser()
    parser.add_argument("tests", nargs="*")
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--emulator", nargs=argparse.REMAINDER, required=True)
    arguments = parser.parse_args()
    linux_cli, windows_cli = os.path.abspath(arguments.linux), os.path.abspath(arguments.windows)
    for part in arguments.emulator:
        if part == "/usr/bin/env":
            continue
        if "=" in part and not wine_command:
            key, value = part.split("=", 1)
            wine_environment[key] = value
        else:
            wine_command.append(part)
    if not os.access(linux_cli, os.X_OK):
        print("no Linux zpack-cli at %s to compare with" % linux_cli, file=sys.stderr)
        return 1
    result = unittest.main(argv=[sys.argv[0], "-v"] + arguments.tests, exit=False).result
    if not result.wasSuccessful():
        return 1
    # 77 (skipped, for CTest) when every test was skipped as a whole; a skipped subtest
    # (a case that needs root) leaves the others' verdict standing.
    whole = [test for test, _ in result.skipped if type(test).__name__ != "_SubTest"]
    return 77 if result.testsRun and len(whole) == result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
