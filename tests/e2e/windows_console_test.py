#!/usr/bin/env python3
"""The Windows program at Wine's console: the file name typed at the keyboard, then the final
key wait, under a pseudo-terminal that this test creates and types on.

Wine gives a program whose standard handles are a terminal a console of its own, which turns
the terminal's bytes into console key events. Each case starts morvel.exe in a fresh folder,
types the name once the prompt shows, waits for "Press any key to exit.", checks that the run
is still waiting, then presses a key and expects the run to end with the given status.
"""

import argparse
import os
import pty
import select
import shutil
import signal
import sys
import tempfile
import time
import tty

TWO_PEAKS_DATA = b"0 2\n1 0\n2 2\n3 0\n"
TEST_STAND_NAME = "Pr\u00fcfstand-\u00e4.txt"
START_LIMIT = 60  # seconds: Wine's console starts slowly the first time
STEP_LIMIT = 20


class ConsoleRun:
    """morvel.exe under Wine with a pseudo-terminal as its terminal; optionally with standard
    output sent to a file instead."""

    def __init__(self, command, folder, output_file=None):
        self.shown = b""
        self.status = None
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(folder)
            if output_file:
                out = os.open(output_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(out, 1)
            # Wine's console reads the terminal's bytes as they come (Enter is a carriage
            # return) but leaves the terminal's modes alone; raw, as a terminal emulator
            # running a console program would have it.
            tty.setraw(0)
            # The terminal's bytes are UTF-8, whatever the machine's locale.
            os.environ["LANG"] = os.environ["LC_ALL"] = "C.UTF-8"
            os.execv(command[0], command)
        self.pid, self.fd = pid, fd

    def read(self, seconds):
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                self.shown += os.read(self.fd, 4096)
            except OSError:  # the terminal closed with the program
                time.sleep(seconds)

    def wait_for(self, text, limit):
        deadline = time.monotonic() + limit
        while text.encode() not in self.shown:
            if time.monotonic() > deadline or not self.running():
                return False
            self.read(0.05)
        return True

    def watch(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read(0.02)

    def type(self, keys):
        os.write(self.fd, keys.encode() if isinstance(keys, str) else keys)

    def running(self):
        if self.status is None:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done == self.pid:
                self.status = status
        return self.status is None

    def wait_exit(self, limit):
        deadline = time.monotonic() + limit
        while self.running():
            if time.monotonic() > deadline:
                return False
            self.read(0.02)
        return True

    def exit_status(self):
        return os.waitstatus_to_exitcode(self.status)

    def close(self):
        if self.running():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


class Skipped(Exception):
    """The case cannot be run here; the text says why."""


def key_case(name_line, key, status=0, shown=(), data_name="data.txt", fallback_key=None):
    """Types `name_line`, then `key` at the prompt; the run must wait until the key and then
    end with `status`, having shown each text of `shown`. If the key does not reach the
    program, `fallback_key` must still end the run as `key` would have: the case is then
    skipped, saying so."""

    def run(command, folder):
        with open(os.path.join(folder, data_name), "wb") as f:
            f.write(TWO_PEAKS_DATA)
        term = ConsoleRun(command, folder)
        try:
            # (Wine's console shows trailing blanks as an erase to the end of the line.)
            if not term.wait_for(" Input filename", START_LIMIT):
                return "no prompt for the name"
            term.type(name_line)
            if not term.wait_for("Press any key to exit.", STEP_LIMIT):
                return "no prompt for the key"
            term.watch(0.5)
            if not term.running():
                return "the wait ended before any key was pressed (status %d)" % term.exit_status()
            term.type(key)
            unread = False
            if fallback_key and not term.wait_exit(2):
                unread = True
                term.type(fallback_key)
            if not term.wait_exit(STEP_LIMIT):
                return "the key did not end the wait"
            if term.exit_status() != status:
                return "exit status %d, expected %d" % (term.exit_status(), status)
            for text in shown:
                if text.encode() not in term.shown:
                    return "%r was not shown" % text
            if unread:
                raise Skipped("the console passed no key for %r; the run went on waiting, and ended "
                              "at the next key" % key)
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
        # The prompt goes to the file; the name is typed once the program reads the keyboard.
        deadline = time.monotonic() + START_LIMIT
        while term.running() and b"Input filename" not in read_file(report):
            if time.monotonic() > deadline:
                return "no prompt for the name in the report"
            term.read(0.05)
        term.type("data.txt\r")
        if not term.wait_exit(STEP_LIMIT):
            return "the run waited for a key although its output was redirected"
        if term.exit_status() != 0:
            return "exit status %d" % term.exit_status()
        text = read_file(report)
        if b"\r\n Total samples = 4 \r\n" not in text or not text.endswith(b" Press any key to exit.\r\n"):
            return "report without CR LF line ends: %r" % text[-200:]
        return None
    finally:
        term.close()


CASES = [
    ("letter", key_case("data.txt\r", "q", shown=["File: data.txt opened.", "Total samples = 4"])),
    ("cursor_up", key_case("data.txt\r", "\x1b[A")),
    ("function_key_f5", key_case("data.txt\r", "\x1b[15~")),
    ("enter", key_case("data.txt\r", "\r")),
    # Ctrl-C is a key like any other during the wait: a complete run, status 0. (Wine 8's
    # console drops Ctrl-C typed at a terminal when it is no signal; the unit test of the key
    # filter covers the key itself.)
    ("ctrl_c", key_case("data.txt\r", "\x03", fallback_key="q")),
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
    ("console_device_as_the_name", key_case("CON\r", "q", status=1, shown=["Failed to open file: CON"])),
    ("redirected_output_does_not_wait", redirected_output),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="morvel.exe")
    parser.add_argument("--emulator", required=True, help="the program that runs it (wine)")
    options = parser.parse_args()
    command = [options.emulator, options.binary]

    passed = failed = skipped = 0
    for label, case in CASES:
        folder = tempfile.mkdtemp(prefix="morvel-console-")
        try:
            problem = case(command, folder)
        except Skipped as why:
            skipped += 1
            print("skipped %s: %s" % (label, why))
            continue
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        if problem:
            failed += 1
            print("FAILED %s: %s" % (label, problem))
        else:
            passed += 1
            print("ok %s" % label)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
