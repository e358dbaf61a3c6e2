#!/usr/bin/python3
"""The window as a screen reader (Orca) meets it over AT-SPI.

The real program runs on a private Xvfb server with a private session bus, through which
the accessibility bus is started, and with Qt's AT-SPI bridge on. The test reads the
accessible tree with pyatspi, listens to the focus events a screen reader speaks, and
drives the program from the keyboard with xdotool, as an operator without a mouse would:
  - every focusable control that is shown is named, idle, with rows, during a build and in
    the package check's dialog;
  - Tab reaches the scan field, which is named "Скан документа", read-only, and holds the path,
    and then the scan's first page, a button named "Первая страница скана" and described by its
    line ("Страниц: 6 · PDF · ...");
  - the open dialogs are titled by their purpose;
  - the request list is named and its arrow keys announce file names, not row numbers, each
    described by its path, or by its warning when it does not look like a workbook;
  - the question before the build about such a file starts on "Нет";
  - a build moves the focus to a progress bar named "Ход формирования пакета" whose value
    (0 to 100) grows; Escape asks, "Да" cancels, and the focus is back on the build button;
  - F10 opens the menu on its first item; the package check's dialog names its table and
    findings, gives a bad row's findings as its description, lets Tab reach "Закрыть",
    and gives the keyboard back to the window when it closes.

    AccessibilityTest.py PROGRAM

Run by the system's Python, which Debian's python3-pyatspi belongs to. Exit 77 (skipped)
when Xvfb, xdotool, dbus-daemon, at-spi2-core or pyatspi is missing.
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

CAPTION = "Формирование файла отправки заявок"
BUILD_BUTTON = "Сформировать файл для отправки"
ATTACH_BUTTON = "Прикрепить файл"
ADD_BUTTON = "Добавить в список файл заявки"
SCAN_FIELD = "Скан документа"
THUMBNAIL = "Первая страница скана"
TEXT_WARNING = "Файл не похож на книгу Excel 97-2003: это текст"
REQUEST_LIST = "Список файлов заявок"
BUILD_PROGRESS = "Ход формирования пакета"
TIMEOUT = 60  # seconds for anything the program is asked to do; it is usually done in one


class Failure(Exception):
    pass


def skip_when_missing():
    for tool in ("Xvfb", "xdotool", "dbus-daemon"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed (packages xvfb, xdotool, dbus)")
            sys.exit(77)
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        print("SKIP: the accessibility bus is not installed (package at-spi2-core)")
        sys.exit(77)
    try:
        import gi  # noqa: F401

        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        print("SKIP: pyatspi is not installed (package python3-pyatspi)")
        sys.exit(77)


class Session:
    """Xvfb, a session bus (which starts the accessibility bus on demand) and the program,
    each in a process group of its own, so that what they start ends with them."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        os.environ.pop("WAYLAND_DISPLAY", None)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def start_display(self):
        # Xvfb picks a free display number and writes it to the descriptor given.
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                   pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise Failure("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + display

    def start_bus(self):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                         stderr=open(os.path.join(self.work, "dbus.log"), "w"), text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise Failure("dbus-daemon did not start")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

    def start_program(self, program):
        # The file browser that shows a saved package: a stand-in that notes what it was asked.
        bin_dir = os.path.join(self.work, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as stub:
            stub.write(f'#!/bin/sh\necho "$@" >>"{self.work}/revealed"\n')
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        tmp = os.path.join(self.work, "tmp")
        os.mkdir(tmp)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", TMPDIR=tmp,
                   PATH=bin_dir + ":" + os.environ.get("PATH", ""))
        env.pop("QT_SCALE_FACTOR", None)
        self.log = os.path.join(self.work, "program.log")
        return self.start([program], env=env, stdout=open(self.log, "w"), stderr=subprocess.STDOUT)

    def stop(self):
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def main():
    skip_when_missing()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="zpack-a11y-")
    session = Session(work)
    try:
        session.start_display()
        session.start_bus()
        # Only now: the accessibility library finds its bus through the session bus.
        scenario = Scenario(session, program)
        scenario.run()
        print("PASS")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}")
        log = getattr(session, "log", None)
        if log and os.path.exists(log):
            print("--- program output:")
            print(open(log, errors="replace").read())
        return 1
    finally:
        session.stop()
        shutil.rmtree(work, ignore_errors=True)


class Scenario:
    def __init__(self, session, program):
        global pyatspi, GLib
        import pyatspi  # noqa: F811
        from gi.repository import GLib  # noqa: F811

        self.session = session
        self.program = program
        self.work = session.work
        self.heard = []  # (role, name, description) of each object that took the focus
        self.focused = {}  # (role, name) -> the last object so heard
        pyatspi.Registry.registerEventListener(self.on_focus, "object:state-changed:focused")

    # The focus events, as a screen reader speaks them.
    def on_focus(self, event):
        if event.detail1 != 1:
            return
        try:
            source = event.source
            role, name = source.getRoleName(), source.name
            self.heard.append((role, name, source.description))
            self.focused[role, name] = source
        except Exception:  # the object may be gone already
            pass

    def pump(self):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def wait_until(self, condition, what, timeout=TIMEOUT):
        """Waits for condition() to return something true, and returns it. The program may be
        busy (a call to it then fails or times out): such errors count as not yet."""
        deadline = time.monotonic() + timeout
        error = None
        while True:
            self.pump()
            try:
                result = condition()
                if result:
                    return result
            except Exception as e:  # noqa: BLE001 - any failed call to the bus means "not yet"
                error = e
            if time.monotonic() > deadline:
                detail = f" (last error: {error})" if error else ""
                raise Failure(f"{what}: not within {timeout} s{detail}; heard {self.heard[-6:]}")
            time.sleep(0.02)

    def wait_heard(self, role, name, since, what=None):
        def found():
            return any(r == role and n == name for r, n, _ in self.heard[since:])

        self.wait_until(found, what or f'the focus on the {role} "{name}"')

    def press(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "15", text], check=True)

    # The accessible tree.
    def walk(self, node):
        yield node
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            if child is not None:
                yield from self.walk(child)

    def find(self, root, role, name=None):
        for node in self.walk(root):
            if node.getRoleName() == role and (name is None or node.name == name):
                return node
        return None

    def top_level(self, name, roles=("frame", "dialog", "alert")):
        for node in self.app:
            if node is not None and node.getRoleName() in roles and node.name == name and \
                    node.getState().contains(pyatspi.STATE_SHOWING):
                return node
        return None

    def check_all_named(self, root, when):
        nameless = []
        for node in self.walk(root):
            state = node.getState()
            if state.contains(pyatspi.STATE_SHOWING) and state.contains(pyatspi.STATE_FOCUSABLE) and not node.name:
                nameless.append(node.getRoleName())
        if nameless:
            raise Failure(f"{when}: focusable controls without a name: {nameless}")

    def call(self, query, what, timeout=TIMEOUT):
        """Runs a query of the accessible tree, again while the program is too busy to answer."""
        deadline = time.monotonic() + timeout
        while True:
            self.pump()
            try:
                return query()
            except Failure:
                raise
            except Exception as error:  # noqa: BLE001 - a call to the bus that failed or timed out
                if time.monotonic() > deadline:
                    raise Failure(f"{what}: no answer within {timeout} s ({error})")
            time.sleep(0.05)

    def open_dialog(self, key, title, path):
        """Presses key, waits for the open dialog titled title and for the focus in its name
        field, and answers it with path."""
        mark = len(self.heard)
        self.press(key)
        dialog = self.wait_until(lambda: self.top_level(title, ("dialog", "frame")),
                                 f'an open dialog titled "{title}"')
        # Typed too early, the keys would still go to the window.
        self.wait_until(lambda: any(role == "text" and name != SCAN_FIELD for role, name, _ in self.heard[mark:]),
                        f'the focus in the name field of "{title}"')
        self.type_text(path)
        self.press("Return")
        self.wait_until(lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING),
                        f'the dialog "{title}" closed')

    def run(self):
        # A real scan of six JPEG pages, made by img2pdf (with the other samples of the
        # thumbnail's tests).
        samples = os.path.join(self.work, "samples")
        subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          "MakeScanSamples.py"), samples], check=True)
        scan = os.path.join(samples, "six.pdf")
        # The first request file is big, and deflates slowly as text does, so that the build
        # lasts long enough to be watched and cancelled; the scan, whose digest the window
        # takes on its own thread before the build (deaf to the accessibility bus meanwhile),
        # is small.
        requests = [os.path.join(self.work, name) for name in ("a.xls", "b.xls")]
        words = ["заявка", "scan", "FileList", "0x1F", "отправка", "=", "\n", "xls", "пакет", "2026"]
        generator = random.Random(19)
        text = " ".join(generator.choice(words) for _ in range(200000)).encode()[:1 << 20]
        with open(requests[0], "wb") as file:
            for _ in range(64):
                file.write(text)
        # The second is a real Excel 97-2003 workbook; the first, text, is warned about.
        import xlwt
        book = xlwt.Workbook()
        book.add_sheet("1").write(0, 0, "request")
        book.save(requests[1])

        self.session.start_program(self.program)
        self.app = self.wait_until(
            lambda: next((a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "zpack"), None),
            "the program on the accessibility bus")
        frame = self.wait_until(lambda: self.top_level(CAPTION, ("frame",)), f'a window named "{CAPTION}"')
        self.check_all_named(frame, "the empty window")
        window = self.wait_until(
            lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{CAPTION}$"],
                                   capture_output=True, text=True).stdout.split(),
            "the window on the X server")[0]
        # Without a window manager windowactivate fails; windowfocus sets the focus directly.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        attach = self.find(frame, "push button", ATTACH_BUTTON)
        self.wait_until(lambda: attach.getState().contains(pyatspi.STATE_FOCUSED), "the focus on the attach button")

        self.scan_field(frame, scan)
        self.request_list(frame, requests)
        self.check_all_named(frame, "the window with a scan and two requests")
        self.build(frame)
        self.package_check(frame)

    def scan_field(self, frame, scan):
        # Reached by Tab after the attach button; read-only, not disabled.
        mark = len(self.heard)
        self.press("Tab")
        self.wait_heard("text", SCAN_FIELD, mark, "Tab from the attach button to the scan field")
        field = self.find(frame, "text", SCAN_FIELD)
        state = field.getState()
        if not state.contains(pyatspi.STATE_ENABLED) or not state.contains(pyatspi.STATE_READ_ONLY):
            raise Failure("the scan field is not an enabled, read-only field")
        labels = [target.name for relation in field.getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
        if labels != ["Скан документа : "]:
            raise Failure(f"the scan field is labelled by {labels}")

        mark = len(self.heard)
        self.press("shift+Tab")
        self.wait_heard("push button", ATTACH_BUTTON, mark)
        self.open_dialog("Return", "Файл скана документа", scan)
        # The field reads the whole path, also where it shows it shortened.
        self.wait_until(lambda: field.queryText().getText(0, -1) == scan, "the path in the scan field")

        # Once the page is there, Tab goes on from the field to it; its line is its description.
        thumbnail = self.wait_until(lambda: self.find(frame, "push button", THUMBNAIL), f'a button "{THUMBNAIL}"')
        self.wait_until(lambda: thumbnail.description.startswith("Страниц: 6 · PDF · "),
                        f'the description "Страниц: 6 · PDF · ..." (it is "{thumbnail.description}")')
        mark = len(self.heard)
        self.press("Tab", "Tab")
        self.wait_heard("push button", THUMBNAIL, mark, "Tab from the scan field to the scan's first page")
        described = [heard[2] for heard in self.heard[mark:] if heard[:2] == ("push button", THUMBNAIL)]
        if not described[-1].startswith("Страниц: 6 · PDF · "):
            raise Failure(f"the scan's first page is described as {described}")

    def request_list(self, frame, requests):
        mark = len(self.heard)
        self.press("Tab", "Tab")
        self.wait_heard("push button", ADD_BUTTON, mark, "Tab from the scan's page through the list to the add button")
        for path in requests:
            self.open_dialog("Return", "Файл заявки", path)
        table = self.find(frame, "table", REQUEST_LIST)
        if table is None:
            raise Failure(f'no table named "{REQUEST_LIST}"')
        self.wait_until(lambda: table.queryTable().nRows == 2, "two rows in the list")

        # Into the list, then down and up: each move is announced by the file's name.
        mark = len(self.heard)
        self.press("shift+Tab")
        self.wait_heard("table cell", "a.xls", mark, "the list entered on its first file")
        self.press("Down")
        self.wait_heard("table cell", "b.xls", mark, "Down announcing the second file")
        self.press("Up")
        self.wait_until(lambda: self.heard[-1][:2] == ("table cell", "a.xls"), "Up announcing the first file")
        numbers = [heard for heard in self.heard[mark:] if heard[0] == "table cell" and heard[1] in ("1", "2")]
        if numbers:
            raise Failure(f"the list announced row numbers: {numbers}")
        described = [heard[2] for heard in self.heard[mark:] if heard[:2] == ("table cell", "b.xls")]
        if described[-1:] != [next(p for p in requests if p.endswith("b.xls"))]:
            raise Failure(f"the second file's cell is described as {described}, not by its path")
        described = [heard[2] for heard in self.heard[mark:] if heard[:2] == ("table cell", "a.xls")]
        if described[-1:] != [TEXT_WARNING]:
            raise Failure(f'the first file (text) is described as {described}, not as "{TEXT_WARNING}"')

    def build(self, frame):
        # List -> add -> remove -> build, and Return.
        mark = len(self.heard)
        self.press("Tab", "Tab", "Tab")
        self.wait_heard("push button", BUILD_BUTTON, mark)
        # The text file is asked about first; the question starts on "Нет", Shift+Tab goes to "Да".
        mark = len(self.heard)
        self.press("Return")
        self.wait_heard("push button", "Нет", mark, 'the question about the request files, on "Нет"')
        mark = len(self.heard)
        self.press("shift+Tab")
        self.wait_heard("push button", "Да", mark)
        mark = len(self.heard)
        self.press("space")
        self.wait_heard("progress bar", BUILD_PROGRESS, mark, "the focus on the progress during the build")
        # Quick, while the build runs: the object that took the focus, not a walk of the tree.
        # The program may still be reading the scan on its window thread: it answers late.
        bar = self.focused["progress bar", BUILD_PROGRESS]
        value = bar.queryValue()
        limits = self.call(lambda: (value.minimumValue, value.maximumValue), "the progress's limits")
        if limits != (0, 100):
            raise Failure(f"the progress runs from {limits[0]} to {limits[1]}")
        samples = []

        def values_grow():
            samples.append(value.currentValue)
            return len(set(samples)) >= 2

        self.wait_until(values_grow, "the progress value changing during the build")
        if samples != sorted(samples) or samples[-1] > 100:
            raise Failure(f"the progress went {samples}")

        # Escape asks; the question's buttons are named without their marks. While the
        # question is open the window stays as the build left it, even if the worker is done.
        self.press("Escape")
        question = self.wait_until(
            lambda: next((n for n in self.app if n is not None and n.getRoleName() in ("dialog", "alert")
                          and n.getState().contains(pyatspi.STATE_SHOWING)), None),
            "the question after Escape")
        self.call(lambda: self.check_all_named(frame, "the window during a build"), "the window during a build")
        buttons = self.call(lambda: sorted(node.name for node in self.walk(question)
                                           if node.getRoleName() == "push button"), "the question's buttons")
        if buttons != ["Да", "Нет"]:
            raise Failure(f"the question's buttons are {buttons}")
        mark = len(self.heard)
        self.press("Return")
        self.wait_heard("push button", BUILD_BUTTON, mark, "the focus back on the build button after the build")
        if bar.getState().contains(pyatspi.STATE_SHOWING):
            raise Failure("the progress bar is still shown after the build")
        if any(heard[1] == "" for heard in self.heard[mark:]):
            raise Failure(f"a nameless control took the focus: {self.heard[mark:]}")

    def package_check(self, frame):
        # A package whose scan is damaged: its row has a finding.
        package = os.path.join(self.work, "damaged.zip")
        with zipfile.ZipFile(package, "w", zipfile.ZIP_STORED) as archive:
            archive.writestr("scan.pdf", b"%PDF-1.4 scan" * 100)
        with open(package, "r+b") as file:
            file.seek(30 + len("scan.pdf") + 5)
            byte = file.read(1)
            file.seek(-1, os.SEEK_CUR)
            file.write(bytes([byte[0] ^ 0xFF]))

        mark = len(self.heard)
        self.press("F10")
        self.wait_heard("menu item", "Свернуть", mark, "F10 opening the menu on its first item")
        self.press("Down", "Down", "Down")
        self.wait_heard("menu item", "Проверить пакет…", mark)
        self.open_dialog("Return", "Пакет для проверки", package)
        dialog = self.wait_until(lambda: self.top_level("Проверка пакета — damaged.zip", ("dialog",)),
                                 "the package check's dialog")
        self.check_all_named(dialog, "the package check's dialog")
        # The verdict is read with the dialog's title.
        if not dialog.description.startswith("Пакет не годится"):
            raise Failure(f'the dialog is described as "{dialog.description}"')
        table = self.find(dialog, "table", "Файлы пакета")
        findings = self.find(dialog, "text", "Замечания")
        if table is None or findings is None:
            raise Failure("the table or the findings of the check have no name")
        finding = findings.queryText().getText(0, -1)
        cell = table.queryTable().getAccessibleAt(0, 0)
        if cell.name != "scan.pdf" or not cell.description or cell.description not in finding:
            raise Failure(f'the bad row "{cell.name}" is described as "{cell.description}"; findings "{finding}"')

        # Tab leaves the table (no walk through its cells) and reaches the button.
        mark = len(self.heard)
        for _ in range(3):
            before = len(self.heard)
            self.press("Tab")
            self.wait_until(lambda: len(self.heard) > before, "Tab moving the focus in the dialog")
            if self.heard[-1][:2] == ("push button", "Закрыть"):
                break
        else:
            raise Failure(f'three Tabs did not reach "Закрыть": {self.heard[mark:]}')
        if any(heard[0] == "table cell" for heard in self.heard[mark:]):
            raise Failure(f"Tab walked the table's cells: {self.heard[mark:]}")

        # Closed: the keyboard is the window's again, on the build button it was on.
        mark = len(self.heard)
        self.press("Return")
        self.wait_heard("push button", BUILD_BUTTON, mark, "the focus back in the window after the dialog")


if __name__ == "__main__":
    sys.exit(main())
