"""Smoke test of an installed wheel: both modules import, answer and show their signatures,
the typing stubs are installed beside them, and PyInstaller's entry point finds the hooks. Run with the interpreter the wheel is for:
    python scripts/wheel_smoke_test.py
"""

import contextlib
import importlib.metadata
import importlib.util
import inspect
import io
import random
import sys
import sysconfig
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "host"))  # the stand-in host's Kestrava and Live_Graph


def main():
    installed = {Path(sysconfig.get_paths()[kind]) for kind in ("purelib", "platlib")}
    for name in ("Vantorel", "Add_strategy_Vantorel"):
        origin = Path(importlib.util.find_spec(name).origin)
        assert origin.parent in installed, f"{name} comes from {origin}, not from the installed wheel"
        assert any((folder / f"{name}-stubs" / "__init__.pyi").exists() for folder in installed), (
            f"no typing stubs for {name}"
        )
    (hooks,) = importlib.metadata.entry_points(group="pyinstaller40", name="hook-dirs").select(
        module="_vantorel_pyinstaller"
    )
    (folder,) = hooks.load()()
    for name in ("Vantorel", "Add_strategy_Vantorel"):
        assert (Path(folder) / f"hook-{name}.py").is_file(), f"no PyInstaller hook for {name} in {folder}"
    import Vantorel

    random.seed(1)
    answer = Vantorel.Vantorel_Simulator(1, 100, 10, 50)
    assert answer in ("yes", "no"), answer
    assert list(inspect.signature(Vantorel.Vantorel_Simulator).parameters) == [
        "base_unit",
        "initial_balance",
        "goal",
        "max_loss",
    ]
    with tempfile.TemporaryDirectory() as folder, contextlib.redirect_stdout(io.StringIO()) as said:
        sys._MEIPASS = folder  # the install at import finds no host files and says so
        import Add_strategy_Vantorel

        del sys._MEIPASS
    assert "index.html" in said.getvalue() and "scripts.js" in said.getvalue(), said.getvalue()
    assert list(inspect.signature(Add_strategy_Vantorel.delete_blocks_from_js_file).parameters) == [
        "file_path",
        "start_markers",
    ]
    print(f"wheel smoke test passed on {sys.version.split()[0]}: Vantorel_Simulator(1, 100, 10, 50) = {answer!r}")


if __name__ == "__main__":
    main()
