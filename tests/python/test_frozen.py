"""The modules inside a frozen host (PyInstaller, which sets sys._MEIPASS).

They import their standard modules from C, where PyInstaller's analysis cannot
see them; the hooks the wheel ships name them. The table the hooks read is
compared here with what the built modules really ask the import system for,
and a minimal host is frozen (onedir and onefile, with no --hidden-import) and
run in a clean environment against the same run unfrozen.

The freezing needs PyInstaller (scripts/package_check.sh installs it beside the
wheel, scripts/windows.sh into the Windows interpreter) and the installed wheel,
whose entry point registers the hooks.
"""

import ast
import importlib.metadata
import importlib.util
import os
import runpy
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import MODULE_DIR

ROOT = Path(__file__).resolve().parents[2]
HOST_UI = ROOT / "host" / "ui"
HOOKS_SOURCE = ROOT / "python" / "_vantorel_pyinstaller" / "__init__.py"
FROM_WHEEL = pytest.mark.skipif(
    MODULE_DIR is not None, reason="the modules come from a build folder, not from an installed wheel"
)


def hook_table():
    """The table of C-level imports as the source tree has it."""
    spec = importlib.util.spec_from_file_location("hook_table_under_test", HOOKS_SOURCE)
    table = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(table)
    return table.C_LEVEL_IMPORTS


# Imports each extension module with every import request traced, and prints
# what each one asked for from C, in order. A request comes from C when the
# nearest Python frame is the one that entered the module's C code (the import
# of the module or the call into it): an import a Python module makes on the way
# (json's own imports) has that module's frame nearest. A module already loaded
# would be answered from sys.modules unseen, so on entering the C code, and
# after each import it asked for, every loaded module is taken out and handed
# back as it was (the same object) when it is asked for again.
TRACER = r"""
import sys
from importlib.machinery import ExtensionFileLoader, ModuleSpec

MACHINERY = {"_frozen_importlib", "_frozen_importlib_external", "_imp", "_thread", "_warnings", "_weakref",
             "_io", "marshal", "posix", "nt", "winreg", "zipimport", "__main__"}
WATCHED = set(sys.argv[2].split(","))


class Handback:
    def __init__(self, module):
        self.module, self.spec = module, module.__spec__

    def create_module(self, spec):
        return self.module

    def exec_module(self, module):
        module.__spec__ = self.spec


class Wrapped:
    def __init__(self, loader, before, after):
        self.loader, self.before, self.after = loader, before, after

    def create_module(self, spec):
        self.before()
        try:
            return self.loader.create_module(spec)
        finally:
            self.after()

    def exec_module(self, module):
        self.before()
        try:
            self.loader.exec_module(module)
        finally:
            self.after()


class Tracer:
    def __init__(self):
        self.entered, self.taken, self.asked = [], {}, {name: [] for name in WATCHED}

    def caller(self):
        frame = sys._getframe(1)
        while frame is not None and (frame.f_code.co_filename.startswith("<frozen importlib")
                                     or frame.f_code in CODES):
            frame = frame.f_back
        return frame

    def take_all(self, *keep):
        keep = {name for name, _ in self.entered} | set(keep)
        for loaded in list(sys.modules):
            if loaded not in MACHINERY and not any(k == loaded or k.startswith(loaded + ".") for k in keep):
                self.taken.setdefault(loaded, sys.modules.pop(loaded))

    def enter(self, name):
        self.entered.append((name, self.caller()))
        self.take_all()

    def leave(self):
        self.entered.pop()
        for taken, module in self.taken.items():
            sys.modules.setdefault(taken, module)
        self.taken.clear()

    def find_spec(self, name, path=None, target=None):
        from_c = bool(self.entered) and self.caller() is self.entered[-1][1]
        if from_c and name not in self.asked[self.entered[-1][0]]:
            self.asked[self.entered[-1][0]].append(name)
        if name in self.taken:
            spec = ModuleSpec(name, Handback(self.taken.pop(name)))
            spec.submodule_search_locations = getattr(spec.loader.module, "__path__", None)
        elif from_c or name in WATCHED:
            spec = next(filter(None, (finder.find_spec(name, path, target)
                                      for finder in sys.meta_path[sys.meta_path.index(self) + 1:])), None)
            if spec is None:
                return None
        else:
            return None
        if name in WATCHED and isinstance(spec.loader, ExtensionFileLoader):
            spec.loader = Wrapped(spec.loader, lambda: self.enter(name), self.leave)
        if from_c:
            spec.loader = Wrapped(spec.loader, lambda: None, lambda: self.take_all(name))
        return spec


def codes(*objects):
    for obj in objects:
        for value in vars(obj).values():
            if hasattr(value, "__code__"):
                yield value.__code__
                yield from (c for c in value.__code__.co_consts if hasattr(c, "co_code"))


CODES = set(codes(Handback, Wrapped, Tracer))
tracer = Tracer()
sys.meta_path.insert(0, tracer)
sys._MEIPASS = sys.argv[1]  # the install at import finds no host files there and says so

import Add_strategy_Vantorel
import Vantorel
import vantorel_odds

tracer.enter("Vantorel")
Vantorel.random.seed(3)
Vantorel.Vantorel_Percentage(1, 100, 10, 50)
tracer.leave()
sys.meta_path.remove(tracer)
print(repr(tracer.asked))
"""


def test_the_hooks_name_exactly_what_the_modules_import_from_c(tmp_path):
    table = hook_table()
    tracer = tmp_path / "trace.py"
    tracer.write_text(TRACER)
    # The host's modules as empty stand-ins: the real ones import json, os and more, which
    # would be loaded by the time the strategy module asks for them.
    host = tmp_path / "host"
    host.mkdir()
    for name in ("Kestrava", "Live_Graph"):
        (host / f"{name}.py").write_text("")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [str(host), MODULE_DIR])))
    completed = subprocess.run(
        [sys.executable, str(tracer), str(tmp_path), ",".join(table)],
        capture_output=True,
        text=True,
        env=env,
        timeout=300,
    )
    assert completed.returncode == 0, completed.stderr
    asked = ast.literal_eval(completed.stdout.splitlines()[-1])
    assert asked == {module: list(names) for module, names in table.items()}


@FROM_WHEEL
def test_the_wheel_registers_its_hooks_for_pyinstaller():
    (entry,) = importlib.metadata.entry_points(group="pyinstaller40", name="hook-dirs").select(
        module="_vantorel_pyinstaller"
    )
    assert entry.dist.name == "vantorel"
    (folder,) = entry.load()()
    table = hook_table()
    for module in ("Vantorel", "Add_strategy_Vantorel"):
        hook = runpy.run_path(str(Path(folder) / f"hook-{module}.py"))
        assert hook["hiddenimports"] == list(table[module])


# The minimal host: it imports both modules and nothing the modules import, so
# that only the hooks can bring those in. Its own table module and chart module
# are stand-ins next to it, imported by the strategy module alone.
HOST_APP = r"""
import sys

if not getattr(sys, "frozen", False):
    sys._MEIPASS = sys.argv[1]  # the unfrozen run: the UI folder it is given

import Add_strategy_Vantorel
import Vantorel

Vantorel.random.seed(20240)
percentage = Vantorel.Vantorel_Percentage(1, 100, 10, 50)
Vantorel.random.seed(7)
answers = [Vantorel.Vantorel_Simulator(1, 100, 10, 50) for _ in range(20)]
ui = {}
for name, path in (("index.html", Add_strategy_Vantorel.file_path_html), ("scripts.js", Add_strategy_Vantorel.file_path_js)):
    with open(path, encoding="utf-8") as file:
        ui[name] = file.read()
print(repr({
    "percentage": percentage,
    "answers": answers,
    "ui": ui,
    "base_path_is_meipass": Add_strategy_Vantorel.base_path == sys._MEIPASS,
    "modules_in_bundle": [m.__file__.startswith(sys._MEIPASS) for m in (Vantorel, Add_strategy_Vantorel)],
    "frozen": bool(getattr(sys, "frozen", False)),
}))
"""


@pytest.fixture(scope="module")
def host_app(tmp_path_factory):
    folder = tmp_path_factory.mktemp("host-app")
    (folder / "app.py").write_text(HOST_APP)
    (folder / "Kestrava.py").write_text('"""Stand-in of the host\'s table automation: never called here."""\n')
    (folder / "Live_Graph.py").write_text('"""Stand-in of the host\'s live chart: never called here."""\n')
    return folder


def clean_environment(folder):
    """A bare environment: a minimal PATH, a home and application-data folder of its own."""
    for name in ("home", "appdata", "tmp"):
        (folder / name).mkdir(exist_ok=True)
    if sys.platform == "win32":
        system_root = os.environ["SYSTEMROOT"]
        return {
            "PATH": f"{system_root}\\system32;{system_root}",
            "SYSTEMROOT": system_root,
            "USERPROFILE": str(folder / "home"),
            "APPDATA": str(folder / "appdata"),
            "TEMP": str(folder / "tmp"),
            "TMP": str(folder / "tmp"),
        }
    return {
        "PATH": "/usr/bin:/bin",
        "HOME": str(folder / "home"),
        "APPDATA": str(folder / "appdata"),
        "TMPDIR": str(folder / "tmp"),
    }


def run_app(command, folder):
    completed = subprocess.run(command, capture_output=True, text=True, env=clean_environment(folder), timeout=300)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    return ast.literal_eval(completed.stdout.splitlines()[-1])


@pytest.fixture(scope="module")
def unfrozen(host_app, tmp_path_factory):
    folder = tmp_path_factory.mktemp("unfrozen")
    ui = folder / "ui"
    ui.mkdir()
    for name in ("index.html", "scripts.js"):
        shutil.copy(HOST_UI / name, ui / name)
    result = run_app([sys.executable, "-E", "-s", str(host_app / "app.py"), str(ui)], folder)
    # The run it is compared with did install, and took everything from where the frozen one must.
    assert '<option value="Vantorel">Vantorel</option>' in result["ui"]["index.html"]
    assert 'id="wait_vantorel"' in result["ui"]["index.html"]
    assert "toggleVantorelOptions();" in result["ui"]["scripts.js"]
    assert result["ui"]["index.html"] != (HOST_UI / "index.html").read_text(encoding="utf-8")
    assert 0 < result["percentage"] < 100 and set(result["answers"]) == {"yes", "no"}
    assert result["base_path_is_meipass"] and not result["frozen"]
    return result


def under_wine():
    if sys.platform != "win32":
        return False
    import ctypes

    return hasattr(ctypes.WinDLL("ntdll"), "wine_get_version")


@FROM_WHEEL
@pytest.mark.parametrize(
    "mode",
    [
        "onedir",
        pytest.param(
            "onefile",
            marks=pytest.mark.skipif(
                under_wine(),
                reason="under Wine 8 the onefile bootloader never unpacks nor starts its child (onedir runs there;"
                " onefile is frozen and run on Linux)",
            ),
        ),
    ],
)
def test_a_frozen_host_imports_both_modules_and_installs_into_meipass(mode, host_app, unfrozen, tmp_path):
    pytest.importorskip("PyInstaller", reason="PyInstaller is not installed (scripts/package_check.sh installs it)")
    data = [arg for name in ("index.html", "scripts.js") for arg in ("--add-data", f"{HOST_UI / name}{os.pathsep}.")]
    freeze = subprocess.run(
        [sys.executable, "-m", "PyInstaller", "--noconfirm", "--log-level", "WARN", f"--{mode}", "--name", "host"]
        + ["--distpath", str(tmp_path / "dist"), "--workpath", str(tmp_path / "work"), "--specpath", str(tmp_path)]
        + data
        + [str(host_app / "app.py")],
        capture_output=True,
        text=True,
        env=dict(os.environ, PYINSTALLER_CONFIG_DIR=str(tmp_path / "pyinstaller-cache")),
        timeout=600,
    )
    assert freeze.returncode == 0, freeze.stderr
    binary = tmp_path / "dist" / ("host" if mode == "onefile" else "host/host")
    if sys.platform == "win32":
        binary = binary.with_suffix(".exe")
    frozen = run_app([str(binary)], tmp_path)
    assert frozen["frozen"] and frozen["modules_in_bundle"] == [True, True]
    assert {key: value for key, value in frozen.items() if key not in ("frozen", "modules_in_bundle")} == {
        key: value for key, value in unfrozen.items() if key not in ("frozen", "modules_in_bundle")
    }
    # onefile unpacks into a temporary _MEIPASS, which it removes at exit; onedir's is its _internal folder.
    if mode == "onedir":
        assert '<option value="Vantorel">Vantorel</option>' in (
            tmp_path / "dist" / "host" / "_internal" / "index.html"
        ).read_text(encoding="utf-8")
