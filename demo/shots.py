#!/usr/bin/env python3
"""The demo's pictures, told apart by their pixels and by where their windows stood.

  shots.py bar PICTURE
      says how full the splash's bar in PICTURE is (see bar)
  shots.py dialog PICTURE PAINTED
      succeeds when PICTURE shows the error dialog that PAINTED shows
  shots.py check SHOTS SEEN EXPECTED WIDTHxHEIGHT
      checks that each picture in SHOTS shows what its name says: SEEN holds the geometry of
      each picture's window as the demo saw it, EXPECTED the painted error dialogs (NAME.png)
      and their geometries (the file geometry), the last argument the screen's size
"""
import os
import subprocess
import sys

SPLASH = (136, 172)
BAR_FRAME = (0x16, 0x16, 0x18)
BAR_FILL = (0x55, 0x55, 0x55)
BLACK = (0, 0, 0)
# Where the stand-in client asks for its window.
CLIENT_AT = (40, 40)
# The dialog's icon and bold title, from its top edge down to below the title's line.
DIALOG_TITLE_ROWS = 64


class Picture:
    def __init__(self, path):
        ppm = subprocess.run(["convert", path, "-depth", "8", "-alpha", "off", "ppm:-"],
                             check=True, capture_output=True).stdout
        fields = ppm.split(maxsplit=3)
        self.width, self.height = int(fields[1]), int(fields[2])
        # The pixels end the file; they may begin with bytes that look like white space.
        self.data = ppm[len(ppm) - 3 * self.width * self.height:]

    def size(self):
        return (self.width, self.height)

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.data[at:at + 3])

    def brightness(self):
        return sum(self.data) / len(self.data)


def bar_filled(picture):
    """How much of the splash's bar is filled, 0 to 1; None when this is no picture of the splash."""
    if picture.size() != SPLASH:
        return None
    # The inner bar spans 118 units from x 9, its middle row at y 160.
    row = [picture.pixel(x, 160) for x in range(9, 127)]
    return sum(1 for p in row if p == BAR_FILL) / len(row)


def bar(filled):
    """The bar in a word: empty, half (40 to 90 %), partly (otherwise filled), full, or none (no splash)."""
    if filled is None:
        return "none"
    if filled in (0, 1):
        return "empty" if filled == 0 else "full"
    return "half" if 0.4 <= filled <= 0.9 else "partly"


def geometry(text):
    size, x, y = text.split("+")
    width, height = size.split("x")
    return (int(width), int(height), int(x), int(y))


def splash_faults(picture, at, screen, want):
    """What keeps a picture from showing the splash, centred, with its bar as wanted (partly or full)."""
    if picture.size() != SPLASH:
        return ["%dx%d, not the splash's %dx%d" % (picture.size() + SPLASH)]
    faults = []
    centred = ((screen[0] - SPLASH[0]) // 2, (screen[1] - SPLASH[1]) // 2)
    if at[2:] != centred:
        faults.append("its window stood at %d,%d, not centred at %d,%d" % (at[2:] + centred))
    if picture.pixel(6, 160) != BAR_FRAME:
        faults.append("no bar frame at 6,160")
    if sum(picture.pixel(68, 76)) <= 3 * 0x80:
        faults.append("no white letter in the middle of the icon")
    if picture.pixel(68, 4) != BLACK:
        faults.append("something drawn above the icon")
    filled = bar_filled(picture)
    if want == "partly" and not 0 < filled < 1:
        faults.append("the bar is %d%% filled, want partly" % (100 * filled))
    if want == "full" and filled != 1:
        faults.append("the bar is %d%% filled, want full" % (100 * filled))
    return faults


def client_faults(picture, at):
    faults = []
    if at[2:] != CLIENT_AT:
        faults.append("its window stood at %d,%d, not at the client's %d,%d" % (at[2:] + CLIENT_AT))
    if picture.brightness() < 200:
        faults.append("dark, not the client's light window")
    return faults


def alike(picture, want, rows):
    """Whether the first rows of two pictures of one size match, but for a few pixels."""
    count = 0
    for y in range(rows):
        for x in range(want.width):
            if max(abs(a - b) for a, b in zip(picture.pixel(x, y), want.pixel(x, y))) > 24:
                count += 1
    return count <= 0.01 * rows * want.width


def dialog_faults(picture, at, want, want_at):
    if picture.size() != want.size():
        return ["%dx%d, not the dialog's %dx%d" % (picture.size() + want.size())]
    faults = []
    if at != want_at:
        faults.append("its window stood at %dx%d+%d+%d, want %dx%d+%d+%d" % (at + want_at))
    if not alike(picture, want, DIALOG_TITLE_ROWS):
        faults.append("its title bar is not the dialog's")
    elif not alike(picture, want, want.height):
        faults.append("its message or button is not the dialog's")
    return faults


def seen(path):
    with open(path) as lines:
        return {name: geometry(at) for name, at in (line.split() for line in lines)}


def check(shots, seen_path, expected, screen_text):
    screen = tuple(int(n) for n in screen_text.split("x"))
    at = seen(seen_path)
    want_at = seen(expected + "/geometry")

    def faults(name, picture):
        if name.startswith("2-"):
            return client_faults(picture, at[name])
        if "-splash-" in name:
            return splash_faults(picture, at[name], screen, "partly" if name.endswith("cold") else "full")
        return dialog_faults(picture, at[name], Picture("%s/%s.png" % (expected, name)), want_at[name])

    failed = False
    for name in ("1-splash-cold", "2-client", "3-splash-warm", "4-dialog-network", "5-dialog-unexpected"):
        path = "%s/%s.png" % (shots, name)
        found = faults(name, Picture(path)) if os.path.exists(path) and name in at else ["missing"]
        for fault in found:
            print("demo: %s.png: %s" % (name, fault), file=sys.stderr)
        failed = failed or bool(found)
    return not failed


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.argv[1] == "bar":
        print(bar(bar_filled(Picture(sys.argv[2]))))
        sys.exit(0)
    if sys.argv[1] == "dialog":
        shown, want = Picture(sys.argv[2]), Picture(sys.argv[3])
        sys.exit(0 if shown.size() == want.size() and alike(shown, want, want.height) else 1)
    if sys.argv[1] == "check":
        sys.exit(0 if check(*sys.argv[2:6]) else 1)
    sys.exit(__doc__)
