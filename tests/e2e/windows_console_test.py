#!/usr/bin/env python3
"""The Windows program at Wine's console: the file name typed at the keyboard, then the final
key wait, under a pseudo-terminal that this test creates and types on.

Wine gives a program whose standard handles are a terminal a console of its own, which turns
the terminal's bytes into console key events. Each case starts morvel.exe in a fresh folder,
types the name once the prompt shows, waits for "Press any key to exit.", checks that the run
is still waiting, then presses a key and expects the run to end with the given status.

Every step waits for what it watches: a text to show on the terminal, or the program to end.
SAFETY_NET only ends a wait for something that never comes; a busy machine makes the steps
slower, never different.
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time
import tty

TWO_PEAKS_DATA = b"0 2\n1 0\n2 2\n3 0\n"
TEST_STAND_NAME = "Pr\u00fcfstand-\u00e4.txt"
# Seconds after which a wait gives up: far beyond any step's time, also Wine's first start on
# a busy machine, so that only a run that will never get there ends a wait this way.
SAFETY_NET = 300
# The terminal's control sequences that Wine's console writes between and inside the texts
# (the cursor hidden and shown, the rest of a line erased, the cursor moved): CSI and OSC.
CONTROL_SEQUENCE = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?")


class ConsoleRun:
    """morvel.exe under Wine with a pseudo-terminal as its terminal; optionally with standard
    output sent to a file, or standard input read from one, instead."""

    def __init__(self, command, folder, output_file=None, input_file=None):
        self.shown = b""
        self.status = None
        # The test keeps the terminal's slave side open too, to see whether what it typed has
        # been taken (FIONREAD).
        master, slave = os.openpty()
        pid = os.fork()
        if pid == 0:
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.close(slave)
            # Wine's console reads the terminal's bytes as they come (Enter is a carriage
            # return) but leaves the terminal's modes alone; raw, as a terminal emulator
            # running a console program would have it.
            tty.setraw(0)
            os.chdir(folder)
            if output_file:
                out = os.open(output_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(out, 1)
            if input_file:
                os.dup2(os.open(input_file, os.O_RDONLY), 0)
            # The terminal's bytes are UTF-8, whatever the machine's locale.
            os.environ["LANG"] = os.environ["LC_ALL"] = "C.UTF-8"
            os.execv(command[0], command)
        self.pid, self.fd, self.slave = pid, master, slave

    def read(self, seconds):
        """Takes what the terminal shows, waiting at most `seconds` for it."""
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                self.shown += os.read(self.fd, 4096)
            except OSError:  # the terminal closed with the program
                time.sleep(seconds)

    def text(self):
        """What the terminal shows, without its control sequences."""
        return CONTROL_SEQUENCE.sub(b"", self.shown)

    def shows(self, text):
        return text.encode() in self.text()

    def wait_for_any(self, *conditions):
        """Waits until one of `conditions` (functions of the run) holds; false if the program
        ended first without any."""
        deadline = time.monotonic() + SAFETY_NET
        while not any(condition(self) for condition in conditions):
            if not self.running():
                self.drain()
                return any(condition(self) for condition in conditions)
            if time.monotonic() > deadline:
                return False
            self.read(0.05)
        return True

    def wait_for(self, text):
        """Waits until `text` shows; false if the program ended without showing it."""
        deadline = time.monotonic() + SAFETY_NET
        while not self.shows(text):
            if not self.running():
                self.drain()
                return self.shows(text)
            if time.monotonic() > deadline:
                return False
            self.read(0.05)
        return True

    def drain(self):
        """Takes what the terminal still holds after the program ended."""
        while select.select([self.fd], [], [], 0)[0]:
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            self.shown += data

    def type(self, keys):
        os.write(self.fd, keys.encode() if isinstance(keys, str) else keys)

    def taken(self):
        """Waits until the program's console has read all that was typed; false if the program
        ended first."""
        deadline = time.monotonic() + SAFETY_NET
        while struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0] > 0:
            if not self.running() or time.monotonic() > deadline:
                return False
            self.read(0.01)
        return True

    def running(self):
        if self.status is None:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done == self.pid:
                self.status = status
        return self.status is None

    def wait_exit(self):
        """Waits until the program ends, taking what it shows meanwhile."""
        deadline = time.monotonic() + SAFETY_NET
        while self.running():
            if time.monotonic() > deadline:
                return False
            self.read(0.02)
        self.drain()
        return True

    def state(self):
        """Where the run is, for a failure's message: running or its status, and the last
        text it showed."""
        where = "still running" if self.running() else "ended with status %d" % self.exit_status()
        return "%s; last shown: %r" % (where, self.text()[-160:])

    def exit_status(self):
        return os.waitstatus_to_exitcode(self.status)

    def close(self):
        if self.running():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
        os.close(self.slave)


def asked_again(term):
    """Whether the run asked for the name a second time."""
    return term.text().count(b" Input filename") >= 2


def key_case(name_line, key, status=0, shown=(), data_name="data.txt", again=False):
    """Types `name_line`, then `key` at the prompt (a tuple: each key once the console has
    taken the one before); the run must still be waiting when the key is typed, and must then
    end with `status`, having shown each text of `shown`. With `again`, the last key is typed
    again each time the console has taken it while the run goes on.

    A name that does not open: where the console is the program's own (no other process
    shares it: a double-click on Windows; under Wine, a program started from a terminal in
    some prefixes, the 32-bit one among them), morvel asks again; the case then types the
    name of the data file, and the run ends with status 0."""

    def run(command, folder):
        with open(os.path.join(folder, data_name), "wb") as f:
            f.write(TWO_PEAKS_DATA)
        term = ConsoleRun(command, folder)
        expected, expected_shown = status, shown
        try:
            if not term.wait_for(" Input filename"):
                return "no prompt for the name (%s)" % term.state()
            term.type(name_line)
            if not term.wait_for_any(lambda t: t.shows("Press any key to exit."), asked_again):
                return "no prompt for the key (%s)" % term.state()
            if asked_again(term) and not term.shows("Press any key to exit."):
                if status == 0:
                    return "asked again after a name that opens (%s)" % term.state()
                for text in shown:
                    if not term.shows(text):
                        return "%r was not shown before the second prompt (%s)" % (text, term.state())
                term.type('"%s"\r' % data_name)
                expected = 0
                expected_shown = ("File: %s opened." % data_name, "Total samples = 4")
            if not term.wait_for("Press any key to exit."):
                return "no prompt for the key (%s)" % term.state()
            if not term.running():
                return "the wait ended before any key was pressed (status %d)" % term.exit_status()
            keys = key if isinstance(key, tuple) else (key,)
            for earlier in keys[:-1]:
                term.type(earlier)
                term.taken()
            term.type(keys[-1])
            while again and term.taken() and term.running():
                term.read(0.05)  # what the run shows meanwhile, and a pause between keys
                term.type(keys[-1])
            if not term.wait_exit():
                return "the key did not end the wait (%s)" % term.state()
            if term.exit_status() != expected:
                return "exit status %d, expected %d" % (term.exit_status(), expected)
            for text in expected_shown:
                if not term.shows(text):
                    return "%r was not shown (%s)" % (text, term.state())
            return None
        finally:
            term.close()

    return run


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def redirected_output(command, folder):
    """Standard output to a file: nobody sees the prompt, so the run ends without a key, and
    the file holds the report with CR LF line ends."""
    with open(os.path.join(folder, "data.txt"), "wb") as f:
        f.write(TWO_PEAKS_DATA)
    report = os.path.join(folder, "report.txt")
    term = ConsoleRun(command, folder, output_file=report)
    try:
        # The prompt goes to the file; the name is typed once it is there.
        deadline = time.monotonic() + SAFETY_NET
        while b"Input filename" not in read_file(report):
            if not term.running() or time.monotonic() > deadline:
                return "no prompt for the name in the report (%s)" % term.state()
            term.read(0.05)
        term.type("data.txt\r")
        if not term.wait_exit():
            return "the run waited for a key although its output was redirected"
        if term.exit_status() != 0:
            return "exit status %d" % term.exit_status()
        text = read_file(report)
        if b"\r\n Total samples = 4 \r\n" not in text or not text.endswith(b" Press any key to exit.\r\n"):
            return "report without CR LF line ends: %r" % text[-200:]
        return None
    finally:
        term.close()


def name_file(content, data_name):
    """`morvel.exe < name.txt > report.txt` in a console window: the name comes from the file
    `content` (bytes as an editor or a shell saved them), and the file it names must open. The
    console is there (standard error shows on it), with a code page of its own; the report goes
    to a file, so the run ends without waiting for a key."""

    def run(command, folder):
        with open(os.path.join(folder, data_name), "wb") as f:
            f.write(TWO_PEAKS_DATA)
        names = os.path.join(folder, "name.txt")
        with open(names, "wb") as f:
            f.write(content)
        report = os.path.join(folder, "report.txt")
        term = ConsoleRun(command, folder, output_file=report, input_file=names)
        try:
            if not term.wait_exit():
                return "the run did not end (%s)" % term.state()
            if term.exit_status() != 0:
                return "exit status %d (%s)" % (term.exit_status(), term.state())
            opened = ("\r\n File: %s opened. \r\n" % data_name).encode()
            if opened not in read_file(report):
                return "%r did not open: %r" % (data_name, read_file(report)[-300:])
            return None
        finally:
            term.close()

    return run


CASES = [
    ("letter", key_case("data.txt\r", "q", shown=["File: data.txt opened.", "Total samples = 4"])),
    ("cursor_up", key_case("data.txt\r", "\x1b[A")),
    ("function_key_f5", key_case("data.txt\r", "\x1b[15~")),
    ("enter", key_case("data.txt\r", "\r")),
    # Ctrl-C during the wait does not break the run off: a complete run, status 0, not the
    # status of a run ended by Ctrl-C. Wine 8's console drops Ctrl-C typed at a terminal when
    # it is no signal (and what came with it in the same read), so a letter follows, once the
    # console has taken the Ctrl-C, to end the wait then; which of the two ends it, the unit
    # test of the key filter settles (Ctrl-C is a key there).
    ("ctrl_c", key_case("data.txt\r", ("\x03", "q"), again=True)),
    ("ctrl_z", key_case("data.txt\r", "\x1a")),
    # The rest of the name line is no key press.
    ("leftover_text_on_the_name_line", key_case("data.txt more words\r", "x")),
    ("name_outside_ascii",
     key_case(TEST_STAND_NAME + "\r", "q", shown=["File: %s opened." % TEST_STAND_NAME],
              data_name=TEST_STAND_NAME)),
    # A name between quotes, as Explorer's "Copy as path" gives it, holds blanks; without
    # quotes the name ends at the blank, and the rest of the line is no key press either.
    ("quoted_name_with_blanks",
     key_case('"my data.txt"\r', "q", shown=["File: my data.txt opened."], data_name="my data.txt")),
    ("unquoted_name_with_blanks",
     key_case("my data.txt\r", "q", status=1, shown=["Failed to open file: my"], data_name="my data.txt")),
    # The console's own keyboard is no input file.
    ("console_device_as_the_name",
     key_case("CON\r", "q", status=1,
              shown=["Failed to open file: CON", "cannot open CON: it is a device, not a file"])),
    ("redirected_output_does_not_wait", redirected_output),
    # A name file saved in the system's ANSI code page (Notepad's "ANSI", Windows PowerShell's
    # Set-Content) and read in a console window, whose own code page (437 or 850) is another.
    ("name_file_in_the_ansi_code_page",
     name_file((TEST_STAND_NAME + "\r\n").encode("cp1252"), TEST_STAND_NAME)),
    # In UTF-16 without a byte order mark, as cmd /u /c echo writes it.
    ("name_file_in_utf16_without_mark",
     name_file(TEST_STAND_NAME.encode("utf-16-le") + "\r\n".encode("utf-16-le"), TEST_STAND_NAME)),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="morvel.exe")
    parser.add_argument("--emulator", required=True, help="the program that runs it (wine)")
    options = parser.parse_args()
    command = [options.emulator, options.binary]

    passed = failed = 0
    for label, case in CASES:
        # Wine's launcher now and then refuses to start the program on a busy machine
        # ("ShellExecuteEx failed: Internal error"), before any of morvel has run; the case is
        # then started again, a few times at most, as the C++ harness does for
        # ERROR_INTERNAL_ERROR. Any other problem fails at once.
        for attempt in range(5):
            folder = tempfile.mkdtemp(prefix="morvel-console-")
            try:
                problem = case(command, folder)
            finally:
                shutil.rmtree(folder, ignore_errors=True)
            if not problem or "ShellExecuteEx failed:Internal error" not in problem:
                break
        if problem:
            failed += 1
            print("FAILED %s: %s" % (label, problem))
        else:
            passed += 1
            print("ok %s" % label)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
