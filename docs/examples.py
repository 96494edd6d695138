#!/usr/bin/python3
"""Rewrites every code block that follows a line "<!-- example: PATH -->" on
the docs pages and the README with the file PATH of the repository, so that
the pages show the examples as they are (tests/check_docs.cmake checks it).

    docs/examples.py write
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
BLOCK = re.compile(r"(<!-- example: (\S+) -->\n```[a-z+]*\n)(.*?)(```)", re.S)


def write():
    pages = sorted((ROOT / "docs").glob("*.md")) + [ROOT / "README.md"]
    for page in pages:
        text = page.read_text(encoding="utf-8")

        def current(match):
            source = (ROOT / match.group(2)).read_text(encoding="utf-8")
            return match.group(1) + source + match.group(4)

        updated = BLOCK.sub(current, text)
        if updated != text:
            page.write_text(updated, encoding="utf-8")
            print(f"rewrote the examples on {page.relative_to(ROOT)}")


if __name__ == "__main__":
    if sys.argv[1:] != ["write"]:
        sys.exit(__doc__)
    write()
