"""Writes the licence of the Inter typeface, as the font's Debian package states it, in the
plain form that travels with the font file.

usage: ofl_text.py /usr/share/doc/fonts-inter/copyright > Inter-OFL.txt
"""

import re
import sys


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    holder = re.search(r"^Files: \*\nCopyright: (.+)$", text, re.M).group(1).strip()
    body = re.search(r"^License: OFL-1.1\n((?: .*\n)+)", text, re.M).group(1)
    lines = [("" if l.strip() == "." else l[1:]) for l in body.splitlines()]
    print(f"Copyright (c) {holder}")
    print()
    print("This Font Software is licensed under the SIL Open Font License, Version 1.1.")
    print("This license is copied below, and is also available with a FAQ at:")
    print("https://openfontlicense.org")
    print()
    print("-----------------------------------------------------------")
    print("SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007")
    print("-----------------------------------------------------------")
    print()
    print("\n".join(lines).rstrip())


if __name__ == "__main__":
    main()
