#!/usr/bin/env python3
"""The "Declarations" section of each family's page: the part of include/vexa.h
that declares the family (plan records, flags, routines and their comments),
shown without the export macro.

    declarations.py write   rewrite the sections from the header (`make docs`)
    declarations.py check   every line a page shows is a line of the header
                            (run by the test suite; new routines in the header
                            appear on the pages at the next `write`)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "include" / "vexa.h"
MACRO = "VEXA_API "
HEADING = "## Declarations"
MARKER = "<!-- declarations: include/vexa.h -->"

# Page -> the titles of the header's sections it shows (title prefixes).
PAGES = {
    "core.md": ["Core non-uniform transform", "Core transform: further declarations"],
    "cosine_sine.md": ["Cosine transform"],
    "quib.md": ["Arbitrary frequencies"],
    "hyle.md": ["Sparse-grid transform"],
    "mri.md": ["MRI field-inhomogeneity operators"],
    "fpt.md": ["Associated Legendre recurrences", "Fast polynomial transform"],
    "sfera.md": ["Spherical Fourier transform"],
    "so3.md": ["Wigner-d recurrences", "SO(3) Fourier transform"],
    "solver.md": ["Iterative solvers"],
    "utilities.md": ["Foundations", "Vector kernels", "Damping factors"],
}

RULE = re.compile(r"^/\* -{20,} \*/$")


def sections(text):
    """Title -> lines of each section between the header's banner comments."""
    lines = text.split("\n")
    found, title, body = {}, None, []
    i = 0
    while i < len(lines):
        if RULE.match(lines[i]) and i + 2 < len(lines) and RULE.match(lines[i + 2]):
            if title is not None:
                found[title] = body
            title = lines[i + 1][2:-2].strip()
            body = []
            i += 3
            continue
        if title is not None:
            body.append(lines[i])
        i += 1
    if title is not None:
        found[title] = body
    for name, body in found.items():
        # The last section ends where the header's closing guards begin.
        for j, line in enumerate(body):
            if line.startswith("#ifdef __cplusplus") or line.startswith("#endif"):
                body = body[:j]
                break
        while body and not body[0].strip():
            body.pop(0)
        while body and not body[-1].strip():
            body.pop()
        found[name] = body
    return found


def without_macro(lines):
    """Drops the export macro and shifts continuation lines by its width."""
    out, inside = [], False
    for line in lines:
        if line.startswith(MACRO):
            line = line[len(MACRO):]
            inside = not line.rstrip().endswith(";")
        elif inside:
            if line.startswith(" " * len(MACRO)):
                line = line[len(MACRO):]
            inside = not line.rstrip().endswith(";")
        out.append(line)
    return out


def block_for(page, found):
    lines = []
    for prefix in PAGES[page]:
        titles = [t for t in found if t.startswith(prefix)]
        if len(titles) != 1:
            raise SystemExit(f"{page}: no single header section titled {prefix!r}")
        if lines:
            lines.append("")
        lines.extend(without_macro(found[titles[0]]))
    return "\n".join(lines)


def section_text(block):
    return (f"{HEADING}\n\nAs declared in `include/vexa.h` (the export macro `VEXA_API` left "
            f"out):\n\n{MARKER}\n```c\n{block}\n```\n")


def shown_block(text):
    start = text.find(MARKER + "\n```c\n")
    if start < 0:
        return None
    start += len(MARKER) + len("\n```c\n")
    return text[start:text.index("\n```", start)]


def write():
    found = sections(HEADER.read_text())
    for page in PAGES:
        path = ROOT / "docs" / page
        text = path.read_text()
        new = section_text(block_for(page, found))
        at = text.find(HEADING + "\n")
        if at >= 0:
            end = text.find("\n## ", at + len(HEADING))
            text = text[:at] + new + (text[end:] if end >= 0 else "")
        else:
            text = text.rstrip("\n") + "\n\n" + new
        path.write_text(text)


def normal(line):
    return " ".join(line.split())


def check():
    header = {normal(line) for line in HEADER.read_text().split("\n")}
    header |= {normal(line[len(MACRO):]) for line in HEADER.read_text().split("\n")
               if line.startswith(MACRO)}
    problems = []
    for page in PAGES:
        block = shown_block((ROOT / "docs" / page).read_text())
        if block is None:
            problems.append(f"docs/{page}: no declarations section")
            continue
        for line in block.split("\n"):
            if normal(line) and normal(line) not in header:
                problems.append(f"docs/{page}: not in include/vexa.h: {line.strip()}")
    if problems:
        print("\n".join(problems))
        print("(run `make docs` to rewrite the declarations from the header)")
        return 1
    print(f"the declarations on {len(PAGES)} pages are lines of include/vexa.h")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["write"]:
        write()
    elif sys.argv[1:] == ["check"]:
        sys.exit(check())
    else:
        sys.exit(__doc__)
