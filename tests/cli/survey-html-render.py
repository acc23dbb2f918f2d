#!/usr/bin/env python3
"""The survey page as a browser shows it: headless Chromium opens the fixture's page, the counts are read back
from the DOM it built, and the bars of the charts are measured in its screenshot.

Usage: survey-html-render.py SURVEY_HTML_FIXTURE
Exits 77 (skipped) when no chromium is installed."""

import html.parser
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
WIDTH, HEIGHT = 1200, 2000
# The colours the page gives the bars of its data-length histogram and its outcome chart (and nothing else).
LENGTH_BARS = (0x2B, 0x6C, 0xB0)
OUTCOME_BARS = (0xC0, 0x56, 0x21)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def chromium(args, workdir, timeout=25):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    # A profile and home of its own, so that nothing of the user's is read or written.
    env = dict(os.environ, HOME=workdir, XDG_CONFIG_HOME=workdir, XDG_CACHE_HOME=workdir)
    command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
               "--force-device-scale-factor=1", f"--user-data-dir={workdir}/profile",
               f"--window-size={WIDTH},{HEIGHT}"] + args
    try:
        run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        sys.exit(f"chromium did not finish within {timeout} s: {' '.join(command)}")
    if run.returncode != 0:
        sys.stderr.write(run.stderr.decode(errors="replace")[-4000:])
        sys.exit(f"chromium failed with status {run.returncode}: {' '.join(command)}")
    return run.stdout


class Dom(html.parser.HTMLParser):
    """What the rendered DOM holds: the text of every element named by a data attribute, the bars, the tags."""

    VOID = {"meta", "link", "br", "img", "input", "hr"}
    NAMED = ("data-count", "data-length", "data-first", "data-key-label", "data-mode")

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = 0
        self.open = []  # [depth, key, text pieces] of the elements being read
        self.text = {}  # ("data-count", "items") -> "300"
        self.rects = []
        self.tags = set()
        self.csp = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.add(tag)
        if tag == "meta" and (a.get("http-equiv") or "").lower() == "content-security-policy":
            self.csp.append(a.get("content"))
        if tag == "rect":
            self.rects.append(a)
        if tag in self.VOID:
            return
        self.depth += 1
        for name in self.NAMED:
            if name in a and tag != "rect":
                self.open.append([self.depth, (name, a[name]), []])
        if tag == "h1":
            self.open.append([self.depth, ("h1", ""), []])

    def handle_startendtag(self, tag, attrs):
        self.tags.add(tag)
        if tag == "rect":
            self.rects.append(dict(attrs))

    def handle_endtag(self, tag):
        if tag in self.VOID:
            return
        while self.open and self.open[-1][0] >= self.depth:
            _, key, pieces = self.open.pop()
            check(key not in self.text, f"{key} appears twice in the DOM")
            self.text[key] = "".join(pieces)
        self.depth -= 1

    def handle_data(self, data):
        for element in self.open:
            element[2].append(data)


def bin_labels(bounds):
    return ["0" if i == 0 else f"{bounds[i - 1] + 1}-{bounds[i]}" for i in range(len(bounds))]


def check_dom(dom_text, expected):
    dom = Dom()
    dom.feed(dom_text)
    dom.close()
    check("script" not in dom.tags, "the DOM has a script element")
    check("b" not in dom.tags and "img" not in dom.tags, "markup from a title or name became elements")
    check(dom.csp == ["default-src 'none'; style-src 'unsafe-inline'"], f"content security policy: {dom.csp}")
    check(dom.text.get(("h1", "")) == "Survey of " + expected["title"],
          f"heading: {dom.text.get(('h1', ''))!r}")
    check(dom.text.get(("data-mode", "keyed")) == "keyed", "the mode is not shown as keyed")
    for name, count in expected["counts"].items():
        shown = dom.text.get(("data-count", name))
        check(shown == str(count), f"{name}: the page shows {shown!r}, the survey counted {count}")
    labels = bin_labels(expected["bin_bounds"])
    bars = {rect.get("data-bin"): rect for rect in dom.rects if "data-bin" in rect}
    for label, count in zip(labels, expected["bins"]):
        shown = dom.text.get(("data-count", "length:" + label))
        check(shown == str(count), f"length {label}: the table shows {shown!r}, the survey counted {count}")
        if count == 0:
            check(label not in bars, f"length {label}: a bar for no items")
        else:
            check(label in bars and bars[label].get("data-count") == str(count),
                  f"length {label}: bar {bars.get(label)} for {count} items")
    for name, value in expected["lengths"].items():
        shown = dom.text.get(("data-length", name))
        check(shown == value, f"length {name}: the page shows {shown!r}, expected {value!r}")
    for i, name in enumerate(expected["firsts"], 1):
        shown = dom.text.get(("data-first", str(i)))
        check(shown == name, f"group {i}: first item shown as {shown!r}, expected {name!r}")
    shown = dom.text.get(("data-key-label", "3"))
    check(shown == expected["hostile_key"], f"key 3 shown as {shown!r}")


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing, as rows of (r, g, b[, a]) bytes."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path} is not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"screenshot format not handled: depth {depth}, colour type {colour}, interlace {interlace}")
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    raw = zlib.decompress(b"".join(idat))
    low7 = int.from_bytes(b"\x7f" * stride, "big")
    high = int.from_bytes(b"\x80" * stride, "big")
    rows, previous = [], bytes(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        if kind == 0:
            row = line
        elif kind == 2:
            # Bytewise addition modulo 256 of two whole rows at once: add the low seven bits, then the top bits
            # without carry.
            a, b = int.from_bytes(line, "big"), int.from_bytes(previous, "big")
            row = (((a & low7) + (b & low7)) ^ ((a ^ b) & high)).to_bytes(stride, "big")
        else:
            out = bytearray(line)
            for i in range(stride):
                left = out[i - bpp] if i >= bpp else 0
                up = previous[i]
                if kind == 1:
                    out[i] = (out[i] + left) & 0xFF
                elif kind == 3:
                    out[i] = (out[i] + ((left + up) >> 1)) & 0xFF
                elif kind == 4:
                    up_left = previous[i - bpp] if i >= bpp else 0
                    p = left + up - up_left
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                    predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                    out[i] = (out[i] + predictor) & 0xFF
                else:
                    sys.exit(f"unknown PNG filter {kind}")
            row = bytes(out)
        rows.append(row)
        previous = row
    return width, height, bpp, rows


def find_bars(width, bpp, rows, colour, vertical):
    """Bars of one colour: runs of neighbouring columns (vertical bars) or rows (horizontal ones) holding it.
    Each as (start, end, length, far edge): its extent across, its length along, and the edge it grows from."""
    target = bytes(colour)
    hits = {}  # column (or row) -> positions along it
    for y, row in enumerate(rows):
        start = row.find(target)
        while start != -1:
            if start % bpp == 0:
                x = start // bpp
                if vertical:
                    hits.setdefault(x, []).append(y)
                else:
                    hits.setdefault(y, []).append(x)
            start = row.find(target, start + 1)
    bars, run = [], []
    for across in sorted(hits) + [None]:
        if run and (across is None or across != run[-1] + 1):
            lengths = [len(hits[a]) for a in run]
            length = max(set(lengths), key=lengths.count)  # the usual length: ignores an anti-aliased edge
            edge = max(hits[run[0]]) if vertical else min(hits[run[0]])
            bars.append((run[0], run[-1], length, edge))
            run = []
        if across is not None:
            run.append(across)
    return bars


def check_scale(name, bars, counts, tolerance=2):
    counts = [c for c in counts if c > 0]
    check(len(bars) == len(counts), f"{name}: {len(bars)} bars drawn for {len(counts)} counts: {bars}")
    if len(bars) != len(counts) or not bars:
        return
    full = max(bar[2] for bar in bars)
    check(full >= 100, f"{name}: the largest bar is only {full} pixels long")
    largest = max(counts)
    for bar, count in zip(bars, counts):
        expected = count / largest * full
        check(abs(bar[2] - expected) <= tolerance,
              f"{name}: the bar for {count} is {bar[2]} pixels, expected {expected:.1f} ({count}/{largest} of {full})")
    check(len({bar[3] for bar in bars}) == 1, f"{name}: the bars do not start from one line: {bars}")
    check(len({bar[1] - bar[0] for bar in bars}) == 1, f"{name}: the bars differ in thickness: {bars}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if not (shutil.which("chromium") or shutil.which("chromium-browser")):
        print("chromium is not installed: skipped")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="survey-html-") as workdir:
        page, expected_path, picture = (os.path.join(workdir, n) for n in ("page.html", "expected.json", "page.png"))
        subprocess.run([sys.argv[1], page, expected_path], check=True, timeout=30)
        with open(expected_path, encoding="utf-8") as f:
            expected = json.load(f)

        dom = chromium(["--dump-dom", "file://" + page], workdir).decode("utf-8")
        check_dom(dom, expected)

        chromium([f"--screenshot={picture}", "file://" + page], workdir)
        width, height, bpp, rows = read_png(picture)
        check((width, height) == (WIDTH, HEIGHT), f"screenshot is {width}x{height}")
        # Not blank: a good share of the picture is drawn, in more than a few colours.
        sampled = [rows[y][x:x + 3] for y in range(0, height, 8) for x in range(0, width * bpp, bpp * 2)]
        drawn = sum(1 for pixel in sampled if pixel != b"\xff\xff\xff")
        check(drawn / len(sampled) > 0.02, f"the page looks blank: {drawn} of {len(sampled)} sampled pixels drawn")
        check(len(set(sampled)) > 8, f"the page has only {len(set(sampled))} colours")

        check_scale("data lengths", find_bars(width, bpp, rows, LENGTH_BARS, vertical=True), expected["bins"])
        outcomes = sorted((count for name, count in expected["counts"].items() if name.startswith("outcome:")),
                          reverse=True)
        check_scale("outcomes", find_bars(width, bpp, rows, OUTCOME_BARS, vertical=False), outcomes)

        if failures:
            for kept in (page, picture):
                shutil.copy(kept, os.path.join(os.getcwd(), "survey-html-render.failed" + os.path.splitext(kept)[1]))
            print(f"page and screenshot kept in {os.getcwd()} as survey-html-render.failed.*", file=sys.stderr)
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
