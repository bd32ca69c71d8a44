#!/usr/bin/env python3
"""An independent model of one morvel run, for the tests that check the real program.

Given the bytes of an input file it produces the console transcript and the text of
morvel.out that a complete run must produce. Python floats are IEEE doubles and every
operation below rounds once, as the program's arithmetic does; float() reads decimal text
correctly rounded; '%.4g' rounds like C's printf. The fixed texts of the transcript come
from console_texts.txt beside this file, which the end-to-end tests read too.

Command line: morvel_model.py [--author NAME] [--contact ADDRESS]
It reads the file name from standard input as the program does, prints the transcript and
writes morvel.out into the current folder. Only complete runs are modelled.
"""

import argparse
import math
import os
import re
import sys

MAX_SAMPLES = 2_000_000
MAX_PEAKS = 50_000
BIN_WIDTH = 0.25
CENTRE_LIMIT = 6.5
WHITESPACE = b" \t\n\v\f\r"

# The longest text that "%lf" consumes: whatever could still begin a number.
NUMBER_PREFIX = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*(?:[eE][+-]?[0-9]*)?|\.(?:[0-9]+(?:[eE][+-]?[0-9]*)?)?)?")
# The consumed text is a number only in this complete form.
NUMBER = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")


def read_accelerations(data):
    """Records as "%lf %lf \\n" reads them: a record counts once its time was read."""
    return read_records(data)[0]


def read_records(data):
    """The accelerations, and how reading ended: "end" (after a whole record, or no number at
    all), "lone_time" (a time and then the end), "stop" (text that is not a number where a time
    should be, or a last acceleration that failed on text), "left_out" (more records past the
    capacity) or "capacity" (exactly the capacity)."""
    accelerations, ending, _ = read_records_and_zeros(data)
    return accelerations, ending


def read_records_and_zeros(data):
    """read_records, and whether an acceleration that was not a number counted as 0.0 with
    reading going on past it: reading did not stop at its text (the input did not end right
    after it, and the text where a time should be did not follow it without whitespace)."""
    accelerations = []
    pos = 0
    end = len(data)
    last = "whole"  # the last record's acceleration: "whole", "missing" or "failed"
    counted_zero = False

    def skip_space(p):
        while p < end and data[p] in WHITESPACE:
            p += 1
        return p

    def scan(p):
        text = NUMBER_PREFIX.match(data, p).group(0)
        value = float(text) if text and NUMBER.fullmatch(text) else None
        return p + len(text), value

    while len(accelerations) < MAX_SAMPLES:
        after_last = pos
        pos = skip_space(pos)
        adjoining = pos == after_last
        pos, time = scan(pos)
        if time is None:
            if pos < end:
                # The failed acceleration before runs into this text, or is counted past.
                counted_zero = counted_zero or (last == "failed" and not adjoining)
                return accelerations, "stop", counted_zero
            ending = {"whole": "end", "missing": "lone_time", "failed": "stop"}[last]
            return accelerations, ending, counted_zero
        counted_zero = counted_zero or last == "failed"
        pos = skip_space(pos)
        last = "missing" if pos == end else "whole"
        pos, acceleration = scan(pos)
        if acceleration is None and last == "whole":
            last = "failed"
        accelerations.append(0.0 if acceleration is None else acceleration)
    counted_zero = counted_zero or last == "failed"
    pos = skip_space(pos)
    return accelerations, "left_out" if scan(pos)[1] is not None else "capacity", counted_zero


HEAD_BYTES = 16384
FIRST_LINES = 100
MIN_RISING_TIMES = 4
LINE_BLANKS = b" \t\v\f"


def times_rise(head):
    """Whether every other number of the head's first 100 lines, from the first, rises as the
    times of pairs do, MIN_RISING_TIMES of them at least: pairs laid out otherwise than one a
    line. The look ends at text that is not a number and at a number that reaches the end of
    the head."""
    pos = 0
    line = 0
    times = []
    count = 0
    while True:
        while pos < len(head) and head[pos] in WHITESPACE:
            line += head[pos] == ord("\n")
            pos += 1
        if pos == len(head) or line >= FIRST_LINES:
            break
        text = NUMBER_PREFIX.match(head, pos).group(0)
        if not text or not NUMBER.fullmatch(text) or pos + len(text) == len(head):
            break
        if count % 2 == 0:
            value = float(text)
            if times and not value > times[-1]:
                return False
            times.append(value)
        count += 1
        pos += len(text)
    return len(times) >= MIN_RISING_TIMES


def odd_line(data):
    found = first_odd_line(data)
    return None if found is None or times_rise(data[:HEAD_BYTES]) else found


def first_odd_line(data):
    """The first of the first 100 lines of the input's first 16 KiB that holds numbers, other
    than two, and is followed by a line holding numbers, as (line, count); None if there is
    none. Lines end at a line feed or a carriage return not followed by one; the count stops
    at the first text that is not a number, and so does the search; a line not ended within
    the head only shows whether numbers follow."""
    head = data[:HEAD_BYTES]
    lines = re.split(rb"\n|\r(?!\n)", head)
    found = None
    for number, line in enumerate(lines, 1):
        ended = number < len(lines)
        if number > FIRST_LINES and found is None:
            return None
        count = 0
        failed = False
        pos = 0
        while True:
            while pos < len(line) and line[pos] in WHITESPACE:
                pos += 1
            if pos == len(line):
                break
            text = NUMBER_PREFIX.match(line, pos).group(0)
            if not text or not NUMBER.fullmatch(text):
                failed = True
                break
            count += 1
            pos += len(text)
        if count > 0 and found is not None:
            return found
        if failed or not ended:
            return None
        if count > 0 and count != 2:
            found = (number, count)
    return None


def peaks_left_out(accelerations):
    """Whether the peak store filled and a later peak was left out."""
    figures, _ = analyse(accelerations)
    if figures[5] < MAX_PEAKS:
        return False
    n = len(accelerations)
    mean = divide(sum_in_order(accelerations), float(n))
    samples = [a - mean for a in accelerations]
    seen = 0
    for i in range(1, n - 1):
        s = samples[i]
        if (s >= samples[i - 1] and s >= samples[i + 1] and s > 0.0) or \
                (s <= samples[i - 1] and s <= samples[i + 1] and s < 0.0):
            seen += 1
            if seen > MAX_PEAKS:
                return True
    return False


def sum_in_order(values):
    total = 0.0
    for v in values:
        total += v
    return total


def exit_status(data):
    """The exit status of a complete run on `data`: 2 if the run says anything about what it
    read (where reading stopped, an acceleration counted as 0.0, no numbers, a lone time, an odd
    line among the first, records or peaks left out, sigma's digits lost to an offset), else
    0."""
    accelerations, ending, counted_zero = read_records_and_zeros(data)
    noticed = (ending in ("stop", "lone_time", "left_out") or (ending == "end" and not accelerations)
               or counted_zero
               or odd_line(data) is not None or peaks_left_out(accelerations)
               or sigma_lost_digits(accelerations))
    return 2 if noticed else 0


def sigma_lost_digits(accelerations):
    """Whether sigma from the deviations of the de-meaned samples, sqrt(sum of a^2 / n - d^2)
    with d = sum of a / n, prints otherwise than sigma from the running sums: morvel says so
    (an offset far larger than the signal, or a constant signal)."""
    n = len(accelerations)
    if n == 0:
        return False
    total = sum_in_order(accelerations)
    squares = sum_in_order([a * a for a in accelerations])
    mean = total / n
    running = square_root(squares / n - mean * mean)
    deviations = [a - mean for a in accelerations]
    d = sum_in_order(deviations) / n
    own = square_root(sum_in_order([a * a for a in deviations]) / n - d * d)
    return number_text(running) != number_text(own)


def divide(a, b):
    """IEEE division: Python raises on a zero divisor, the program's arithmetic does not."""
    if b == 0.0:
        if math.isnan(a) or a == 0.0:
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return a / b


def square_root(x):
    return math.nan if x < 0.0 else math.sqrt(x)


def number_text(x):
    """"%12.4g" with a three-digit exponent; not-a-number is always "nan"."""
    if math.isnan(x):
        text = "nan"
    else:
        text = "%.4g" % x
        mark = text.find("e")
        if mark >= 0:
            text = text[: mark + 2] + text[mark + 2 :].rjust(3, "0")
    return text.rjust(12)


def analyse(accelerations):
    n = len(accelerations)
    total = 0.0
    squares = 0.0
    for a in accelerations:
        total += a
        squares += a * a
    mean = divide(total, float(n))
    deviation = square_root(divide(squares, float(n)) - mean * mean)

    samples = [a - mean for a in accelerations]
    minimum = 0.0
    maximum = 0.0
    for s in samples:
        if s > maximum:
            maximum = s
        if s < minimum:
            minimum = s
    highest = abs(minimum) if abs(maximum) < abs(minimum) else maximum
    highest_sigma = divide(highest, deviation)

    peaks = []
    for i in range(1, n - 1):
        s = samples[i]
        if s >= samples[i - 1] and s >= samples[i + 1] and s > 0.0:
            peaks.append(abs(s))
        elif s <= samples[i - 1] and s <= samples[i + 1] and s < 0.0:
            peaks.append(abs(s))
        else:
            continue
        if len(peaks) == MAX_PEAKS:
            break
    peaks = [divide(p, deviation) for p in peaks]
    m = len(peaks)

    edges = [k * BIN_WIDTH for k in range(55)]
    counts = [0] * 54
    for p in peaks:
        for k in range(54):
            if p > edges[k] and p <= edges[k + 1]:
                counts[k] += 1
    density = number_text(0.0) + " 0\n"
    for k in range(54):
        centre = (edges[k + 1] + edges[k]) * 0.5
        if centre > CENTRE_LIMIT:
            break
        density += number_text(centre) + " " + number_text(divide(float(counts[k]), float(m)) * 4.0) + "\n"

    figures = (n, minimum, maximum, deviation, highest_sigma, m,
               sum(1 for p in peaks if p > 3.0), sum(1 for p in peaks if p > 4.0))
    return figures, density


# --- The console texts -------------------------------------------------------------------

TEXTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "console_texts.txt")
ESCAPES = {"n": "\n", '"': '"', "\\": "\\"}
CONVERSION = re.compile(r"%(?:s|ld|12\.4g)")


def load_texts(path=TEXTS_FILE):
    """The parts of the transcript by name: the lines of one name joined in order."""
    texts = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            name, _, literal = line.partition(" ")
            if len(literal) < 2 or literal[0] != '"' or literal[-1] != '"':
                raise ValueError("%s:%d: expected NAME \"TEXT\"" % (path, number))
            pieces = re.split(r"(\\.)", literal[1:-1])
            for k in range(1, len(pieces), 2):
                if pieces[k][1] not in ESCAPES:
                    raise ValueError("%s:%d: unknown escape %s" % (path, number, pieces[k]))
                pieces[k] = ESCAPES[pieces[k][1]]
            texts[name] = texts.get(name, "") + "".join(pieces)
    return texts


TEXTS = load_texts()


def fill(name, *values):
    """The text `name` with its conversions replaced, in order, by `values`."""
    text = TEXTS[name]
    found = CONVERSION.findall(text)
    if len(found) != len(values):
        raise ValueError("%s has %d conversions, given %d values" % (name, len(found), len(values)))
    given = iter(values)

    def convert(match):
        value = next(given)
        if match.group(0) == "%12.4g":
            return number_text(value)
        return "%d" % value if match.group(0) == "%ld" else str(value)

    return CONVERSION.sub(convert, text)


def transcript(name, figures, author, contact):
    return (fill("banner", author, contact) + fill("instructions") + fill("opened", name)
            + fill("report", *figures) + fill("closing") + fill("press_any_key"))


def run(name, data, author="morvel developers", contact="morvel@example.org"):
    """The (transcript, morvel.out text) of a complete run on a file `name` holding `data`."""
    figures, density = analyse(read_accelerations(data))
    return transcript(name, figures, author, contact), density


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--author", default="morvel developers")
    parser.add_argument("--contact", default="morvel@example.org")
    options = parser.parse_args()
    words = sys.stdin.read().split()
    name = words[0] if words else ""
    with open(name, "rb") as f:
        data = f.read()
    text, density = run(name, data, options.author, options.contact)
    with open("morvel.out", "w", newline="\n") as f:
        f.write(density)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
