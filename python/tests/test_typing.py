"""The type stubs under Debian's mypy (1.0, run as the interpreter's module): typed use passes --strict, misuse
fails with the errors marked in its file, qxenvelope.dask passes against the stubs, and stubtest finds the stubs
true to the built module."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import qxenvelope

pytest.importorskip("mypy")

EXAMPLES = Path(__file__).parent / "typing_examples"
PACKAGE = Path(qxenvelope.__file__).parent  # the package as built (or installed), stubs and py.typed included


def mypy(tmp_path, module, *args):
    # A fresh cache in a temporary folder: nothing is left in the tree, and the run takes a second or two.
    command = [sys.executable, "-m", module, *args]
    path = [str(PACKAGE.parent), *filter(None, [os.environ.get("PYTHONPATH")])]
    environment = {**os.environ, "PYTHONPATH": os.pathsep.join(path)}
    return subprocess.run(command, capture_output=True, text=True, cwd=tmp_path, env=environment, timeout=300)


def test_mypy_strict_passes_typed_use_and_refuses_misuse(tmp_path):
    result = mypy(tmp_path, "mypy", "--strict", "--config-file", str(EXAMPLES / "mypy.ini"), "--cache-dir",
                  str(tmp_path / "cache"), "--no-error-summary", "--hide-error-context", "--show-absolute-path",
                  str(EXAMPLES / "typed_usage.py"), str(EXAMPLES / "misuse.py"), str(PACKAGE / "__init__.pyi"),
                  str(PACKAGE / "dask.py"))
    errors = {}
    for line in result.stdout.splitlines():
        found = re.match(r"(.*?):(\d+): error: (.*)", line)
        if found:
            errors.setdefault((Path(found[1]).name, int(found[2])), []).append(found[3])
    misuse = (EXAMPLES / "misuse.py").read_text().splitlines()
    expected = {("misuse.py", number): marker.split("# E: ", 1)[1]
                for number, marker in enumerate(misuse, start=1) if "# E: " in marker}
    assert len(expected) > 10
    unexpected = {place: message for place, message in errors.items() if place not in expected}
    assert not unexpected, result.stdout + result.stderr
    for place, wanted in expected.items():
        assert any(wanted in message for message in errors.get(place, [])), (place, wanted, result.stdout)


def test_stubtest_finds_the_stubs_true_to_the_module(tmp_path):
    result = mypy(tmp_path, "mypy.stubtest", "--mypy-config-file", str(EXAMPLES / "mypy.ini"), "--allowlist",
                  str(EXAMPLES / "stubtest-allowlist.txt"), "qxenvelope")
    assert result.returncode == 0, result.stdout + result.stderr
