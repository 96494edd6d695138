"""The Python examples (shown verbatim in docs/python.md) run and pass their
own checks."""
import os
import subprocess
import sys

import pytest

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                        "python")
# reconstruct.py at a small size: it fails unless CGNR beats gridding.
ARGUMENTS = {"reconstruct.py": ["--size", "32", "--spokes", "50", "--samples", "64",
                                "--iterations", "8"]}


def examples():
    return sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".py"))


def test_every_example_is_shown_in_the_documentation():
    with open(os.path.join(EXAMPLES, "..", "..", "docs", "python.md"), encoding="utf-8") as page:
        text = page.read()
    for name in examples():
        assert f"<!-- example: examples/python/{name} -->" in text, name


@pytest.mark.parametrize("name", examples())
def test_example_runs(name, tmp_path):
    command = [sys.executable, os.path.join(EXAMPLES, name)] + ARGUMENTS.get(name, [])
    if name in ARGUMENTS:
        command += ["--output", str(tmp_path)]
    run = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip()
