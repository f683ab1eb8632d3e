"""Shared test set-up: where the modules and the stand-in host are found, and
fresh interpreters for the cases that depend on import state.

The modules are taken from VANTOREL_MODULE_DIR when it is set (a CMake build
folder, e.g. a sanitizer build), else from the environment they are installed in.
"""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

# Skips, with their reasons, of the tests whose expectations are Linux-only.
pytest_plugins = ["platform_skips"]

ROOT = Path(__file__).resolve().parents[2]
HOST_DIR = ROOT / "host"
MODULE_DIR = os.environ.get("VANTOREL_MODULE_DIR")

for folder in (str(HOST_DIR), MODULE_DIR):
    if folder and folder not in sys.path:
        sys.path.insert(0, folder)


def module_search_path(*extra, host=True):
    """PYTHONPATH for a child interpreter: extra folders, the module build, the host."""
    parts = [str(p) for p in extra] + ([MODULE_DIR] if MODULE_DIR else []) + ([str(HOST_DIR)] if host else [])
    return os.pathsep.join(parts)


def run_python(code, *, path=(), env=None, cwd=None, timeout=120, host=True):
    """Runs `code` in a fresh interpreter; returns the CompletedProcess (text mode).

    `path` folders come first on its module path, then the module build, then
    the stand-in host (unless host=False)."""
    child_env = dict(os.environ)
    child_env["PYTHONPATH"] = module_search_path(*path, host=host)
    child_env.setdefault("PYTHONDONTWRITEBYTECODE", "1")
    if env:
        child_env.update(env)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=child_env,
        cwd=cwd,
        timeout=timeout,
    )


@pytest.fixture
def fresh_python():
    """The runner of fresh interpreters: fresh_python(code, path=..., env=..., host=...)."""
    return run_python


@pytest.fixture(scope="session")
def installer(tmp_path_factory):
    """The installer module, imported against an empty folder of host files.

    The install at import then only reports the missing files; the text
    operations are what the tests use."""
    folder = tmp_path_factory.mktemp("installer-base")
    had_meipass = hasattr(sys, "_MEIPASS")
    saved = getattr(sys, "_MEIPASS", None)
    sys._MEIPASS = str(folder)
    try:
        import Add_strategy_Vantorel
    finally:
        if had_meipass:
            sys._MEIPASS = saved
        else:
            del sys._MEIPASS
    return Add_strategy_Vantorel


@pytest.fixture(params=["module", "plain Python"])
def twin(request):
    """The strategy module, then its plain-Python twin (plain_python.py): a test
    that takes this fixture runs once against each, with the same assertions."""
    if request.param == "module":
        import Vantorel

        return Vantorel
    from plain_python import plain_module

    return plain_module()


@pytest.fixture
def host(monkeypatch, request):
    """Puts stand-ins where the code under test finds its names: `host(random=s)`
    or `host(Kestrava=s)` replaces that entry of the twin's namespace (of the
    module's, for a test without `twin`) for the test, and gives `s` back."""
    if "twin" in request.fixturenames:
        module = request.getfixturevalue("twin")
    else:
        import Vantorel as module

    def install(**entries):
        for name, stand_in in entries.items():
            monkeypatch.setattr(module, name, stand_in, raising=False)
        return stand_in

    return install
