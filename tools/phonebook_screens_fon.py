#!/usr/bin/env python3
"""Writes the KAVRO.FON that docs/screens/phonebook-*.png show.

    tools/phonebook_screens_fon.py DIR

Then run tests/e2e_dialer/phonebook-screens.script in DIR (see its head).
Records are 105 bytes: name, phone, dial string (20 each), memo (25), seven
communication bytes, LastCall year-1980 / month-1 / day-1, total (16-bit
little-endian), Default-Settings (1 yes, 2 no), seven reserved bytes.
"""
import os
import struct
import sys


def text(value, size):
    return value.encode("cp437").ljust(size, b" ")[:size]


def record(name, phone, memo, comm, date, total, default_settings):
    year, month, day = date
    out = text(name, 20) + text(phone, 20) + text("ATDT", 20) + text(memo, 25)
    out += bytes(comm)
    out += bytes([year - 1980, month - 1, day - 1]) + struct.pack("<H", total)
    out += bytes([default_settings]) + bytes(7)
    assert len(out) == 105
    return out


BUILT_IN = [1, 3, 1, 1, 1, 3, 2]
ENTRIES = [
    ("Dark Realms BBS", "darkrealms.example:2", "door games", BUILT_IN, (2026, 3, 2), 17, 1),
    ("The Cave", "127.0.0.1:2", "ZMODEM files area", [1, 5, 1, 1, 1, 2, 2], (2026, 2, 11), 3, 2),
    ("Retro Hub", "555-1234", "alias in kavro-pc.ini", BUILT_IN, (2025, 12, 24), 128, 1),
    ("Amiga Corner", "amiga.example:2323", "", BUILT_IN, (1980, 1, 1), 0, 1),
]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: phonebook_screens_fon.py DIR")
    with open(os.path.join(sys.argv[1], "KAVRO.FON"), "wb") as f:
        for entry in ENTRIES:
            f.write(record(*entry))


if __name__ == "__main__":
    main()
