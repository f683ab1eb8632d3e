"""The shell scripts' set-up: the interpreter setting, and the passes of the test command."""

import os
import shutil
import subprocess
import sys

import pytest
from conftest import ROOT

pytestmark = pytest.mark.skipif(os.name == "nt" or shutil.which("bash") is None, reason="the scripts are bash scripts")

COMMON = ROOT / "scripts" / "common.sh"


def bash(script, *args, env=None, cwd=None):
    return subprocess.run(
        ["bash", "-c", f'set -euo pipefail; source "{COMMON}"; {script}', "bash", *args],
        capture_output=True,
        text=True,
        timeout=120,
        env=env,
        cwd=cwd,
        stdin=subprocess.DEVNULL,
    )


def fake_interpreter(folder, printed):
    path = folder / "python3.12"
    path.write_text(f"#!/bin/sh\necho '{printed}'\n")
    path.chmod(0o755)
    return path


def python_setting(tmp_path, kind):
    """A VANTOREL_PYTHON of each kind, and the end of the line that refuses it."""
    if kind == "missing":
        return str(tmp_path / "no-such" / "python3.12"), "names no file"
    if kind == "not executable":
        (tmp_path / "python3.12").write_text("")
        return str(tmp_path / "python3.12"), "is not executable"
    if kind == "folder":
        return str(tmp_path), "is a folder, not an interpreter"
    if kind == "3.11":
        return str(fake_interpreter(tmp_path, "cpython 3.11.7")), "is CPython 3.11.7; CPython 3.12 is needed"
    if kind == "another implementation":
        return str(fake_interpreter(tmp_path, "pypy 3.12.4")), "is pypy 3.12.4; CPython 3.12 is needed"
    assert kind == "no python"
    return shutil.which("true"), "does not run as Python; CPython 3.12 is needed"


KINDS = ["missing", "not executable", "folder", "3.11", "another implementation", "no python"]


@pytest.mark.parametrize("kind", KINDS)
def test_a_python_setting_that_is_no_cpython_3_12_is_refused_in_one_line(tmp_path, kind):
    setting, why = python_setting(tmp_path, kind)
    done = bash("find_python 3.12", env=dict(os.environ, VANTOREL_PYTHON=setting))
    assert (done.returncode, done.stdout) == (2, ""), done.stderr
    assert done.stderr == f"bash: the setting VANTOREL_PYTHON={setting} {why}\n"


@pytest.mark.parametrize("script", ["session.sh", "test.sh"])
def test_the_scripts_stop_at_a_bad_python_setting_before_any_work(tmp_path, script):
    setting, why = python_setting(tmp_path, "missing")
    done = subprocess.run(
        [str(ROOT / "scripts" / script), "--help"],
        capture_output=True,
        text=True,
        timeout=120,
        env=dict(os.environ, VANTOREL_PYTHON=setting),
        cwd=tmp_path,
        stdin=subprocess.DEVNULL,
    )
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == f"{script}: the setting VANTOREL_PYTHON={setting} {why}\n"
    assert list(tmp_path.iterdir()) == []


def test_a_python_setting_of_cpython_3_12_is_used():
    if sys.implementation.name != "cpython" or sys.version_info[:2] != (3, 12):
        pytest.skip("the suite runs on another interpreter here")
    done = bash("find_python 3.12", env=dict(os.environ, VANTOREL_PYTHON=sys.executable))
    assert (done.returncode, done.stdout, done.stderr) == (0, f"{sys.executable}\n", "")


def test_a_pass_that_the_selection_leaves_empty_is_no_failure(tmp_path):
    (tmp_path / "test_one.py").write_text("def test_one():\n    pass\n")
    pytest_command = f'"{sys.executable}" -m pytest -q -p no:cacheprovider test_one.py'
    none_selected = bash(f"pytest_selection_may_miss {pytest_command} -k no_such_test", cwd=tmp_path)
    assert none_selected.returncode == 0, none_selected.stdout + none_selected.stderr
    assert "==> the selection picks none of this pass's tests" in none_selected.stderr
    # Every other status of the pass is still its own.
    for selection, status in [("one", 0), ("one --no-such-option", 4)]:
        done = bash(f"pytest_selection_may_miss {pytest_command} -k {selection}", cwd=tmp_path)
        assert done.returncode == status, done.stdout + done.stderr
    (tmp_path / "test_one.py").write_text("def test_one():\n    assert False\n")
    failed = bash(f"pytest_selection_may_miss {pytest_command}", cwd=tmp_path)
    assert failed.returncode == 1, failed.stdout + failed.stderr
