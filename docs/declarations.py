#!/usr/bin/env python3
"""The "Declarations" section of each family's page: the part of the public
headers that declares the family (plan records, flags, routines and their
comments), shown without the export macro. The headers are the family headers
that include/vexa.h includes (include/vexa/*.h), in its order.

    declarations.py write   rewrite the sections from the headers (`make docs`)
    declarations.py check   every line a page shows is a line of the family
                            headers it names (run by the test suite; new routines
                            appear on the pages at the next `write`)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
UMBRELLA = ROOT / "include" / "vexa.h"
MACRO = "VEXA_API "
HEADING = "## Declarations"
# The marker names the family headers the block comes from.
MARKER = re.compile(r"^<!-- declarations: ([^>]*) -->\n```c\n", re.M)
FAMILY_INCLUDE = re.compile(r'^#include "(vexa/[A-Za-z0-9_]+\.h)"', re.M)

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


def family_headers():
    """Paths (relative to the repository) of the headers the umbrella includes."""
    return ["include/" + name for name in FAMILY_INCLUDE.findall(UMBRELLA.read_text())]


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


def all_sections():
    """Title -> (header path, lines) over every family header."""
    found = {}
    for header in family_headers():
        for title, body in sections((ROOT / header).read_text()).items():
            found[title] = (header, body)
    return found


def block_for(page, found):
    """The lines a page shows and the headers (in order) they come from."""
    lines, headers = [], []
    for prefix in PAGES[page]:
        titles = [t for t in found if t.startswith(prefix)]
        if len(titles) != 1:
            raise SystemExit(f"{page}: no single header section titled {prefix!r}")
        header, body = found[titles[0]]
        if header not in headers:
            headers.append(header)
        if lines:
            lines.append("")
        lines.extend(without_macro(body))
    return "\n".join(lines), headers


def section_text(block, headers):
    names = " and ".join(f"`{h}`" for h in headers)
    return (f"{HEADING}\n\nAs declared in {names}, which `include/vexa.h` includes (the export "
            f"macro `VEXA_API` left out):\n\n<!-- declarations: {' '.join(headers)} -->\n"
            f"```c\n{block}\n```\n")


def shown_block(text):
    """The headers a page names and the block it shows, or None."""
    found = MARKER.search(text)
    if found is None:
        return None
    return found.group(1).split(), text[found.end():text.index("\n```", found.end())]


def write():
    found = all_sections()
    for page in PAGES:
        path = ROOT / "docs" / page
        text = path.read_text()
        new = section_text(*block_for(page, found))
        at = text.find(HEADING + "\n")
        if at >= 0:
            end = text.find("\n## ", at + len(HEADING))
            text = text[:at] + new + (text[end:] if end >= 0 else "")
        else:
            text = text.rstrip("\n") + "\n\n" + new
        path.write_text(text)


def normal(line):
    return " ".join(line.split())


def header_lines(path):
    """The lines of a header, each also without the export macro, spacing normalised."""
    lines = (ROOT / path).read_text().split("\n")
    return ({normal(line) for line in lines} |
            {normal(line[len(MACRO):]) for line in lines if line.startswith(MACRO)})


def check():
    public = set(family_headers())
    problems = []
    for page in PAGES:
        shown = shown_block((ROOT / "docs" / page).read_text())
        if shown is None:
            problems.append(f"docs/{page}: no declarations section")
            continue
        headers, block = shown
        unknown = [h for h in headers if h not in public]
        if unknown or not headers:
            problems.append(f"docs/{page}: names {headers}, not family headers of vexa.h")
            continue
        known = set().union(*(header_lines(h) for h in headers))
        for line in block.split("\n"):
            if normal(line) and normal(line) not in known:
                problems.append(f"docs/{page}: not in {' '.join(headers)}: {line.strip()}")
    if problems:
        print("\n".join(problems))
        print("(run `make docs` to rewrite the declarations from the headers)")
        return 1
    print(f"the declarations on {len(PAGES)} pages are lines of the family headers they name")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["write"]:
        write()
    elif sys.argv[1:] == ["check"]:
        sys.exit(check())
    else:
        sys.exit(__doc__)
