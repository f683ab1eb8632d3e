"""Module start-up of both modules, each case in a fresh interpreter."""

import pytest

STRATEGY_NAMESPACE = [
    "Kestrava",
    "time",
    "random",
    "os",
    "json",
    "datetime",
    "ast",
    "Live_Graph",
    "scan_n_numbers",
    "read_data_from_file",
    "process_data",
    "Vantorel_Strategy",
    "Vantorel_Simulator",
    "Vantorel_Percentage",
    "Vantorel_Optimal_Base_Unit",
]
INSTALLER_FUNCTIONS = [
    "add_code_after_line",
    "add_code_after_two_lines",
    "add_code_after_three_lines",
    "delete_blocks_from_html_file",
    "delete_blocks_from_js_file",
]


def check(result):
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_strategy_namespace_is_bound_in_order(fresh_python):
    out = check(
        fresh_python("""
        import datetime, Vantorel
        names = [n for n in vars(Vantorel) if not n.startswith("__")]
        print(names)
        print(Vantorel.datetime is datetime.datetime, Vantorel.__doc__)
        print({n: getattr(Vantorel, n).__doc__ for n in names[8:]})
        print(Vantorel.Vantorel_Simulator.__module__, Vantorel.__spec__.origin == Vantorel.__file__)
    """)
    )
    names, identity, docs, module = out.splitlines()
    assert eval(names) == STRATEGY_NAMESPACE
    assert identity == "True None"
    assert set(eval(docs).values()) == {None}
    assert module == "Vantorel True"


@pytest.mark.parametrize("name", ["Vantorel", "Add_strategy_Vantorel"])
def test_later_imports_give_the_same_object_and_run_nothing_again(fresh_python, tmp_path, name):
    # A Kestrava that announces each import shows whether the start-up ran again.
    (tmp_path / "Kestrava.py").write_text("print('Kestrava imported')\n")
    (tmp_path / "Live_Graph.py").write_text("")
    # With no host files, the installer's body announces itself by its error lines.
    out = check(
        fresh_python(
            f"""
        import sys, importlib
        sys._MEIPASS = {str(tmp_path)!r}
        first = importlib.import_module({name!r})
        again = importlib.import_module({name!r})
        for loaded in ({name!r}, "Kestrava"):
            sys.modules.pop(loaded, None)
        third = importlib.import_module({name!r})
        print(first is again is third, sys.modules[{name!r}] is first)
    """,
            path=[tmp_path],
        )
    )
    lines = out.splitlines()
    if name == "Vantorel":
        assert lines == ["Kestrava imported", "True True"]
    else:
        assert len(lines) == 5 and lines[-1] == "True True"
        assert all(line.startswith("An error occurred: [Errno 2] No such file or directory") for line in lines[:4])


@pytest.mark.parametrize("name", ["Vantorel", "Add_strategy_Vantorel"])
def test_executing_another_module_object_is_refused(fresh_python, tmp_path, name):
    out = check(
        fresh_python(f"""
        import importlib.util, sys
        sys._MEIPASS = {str(tmp_path)!r}
        spec = importlib.util.find_spec({name!r})
        first = importlib.util.module_from_spec(spec)
        second = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(first)
        spec.loader.exec_module(first)   # the same object: nothing happens
        try:
            spec.loader.exec_module(second)
        except RuntimeError as error:
            print(error)
        print(importlib.util.module_from_spec(spec) is first)
    """)
    )
    assert out.splitlines()[-2:] == [
        f"Module '{name}' has already been imported. Re-initialisation is not supported.",
        "True",
    ]


def test_failed_import_leaves_nothing_and_can_be_retried(fresh_python, tmp_path):
    # Live_Graph is missing at first: the interpreter's own import error, then a
    # successful import once it can be found, running the whole start-up.
    (tmp_path / "Kestrava.py").write_text("")
    out = check(
        fresh_python(
            f"""
        import importlib, pathlib, sys
        try:
            import Vantorel
        except ImportError as error:
            print(type(error).__name__, error, error.name)
        print("Vantorel" in sys.modules)
        pathlib.Path({str(tmp_path)!r}, "Live_Graph.py").write_text("MARK = 1\\n")
        importlib.invalidate_caches()
        import Vantorel
        print(Vantorel.Live_Graph.MARK, callable(Vantorel.Vantorel_Optimal_Base_Unit))
    """,
            path=[tmp_path],
            host=False,
        )
    )
    assert out.splitlines() == ["ModuleNotFoundError No module named 'Live_Graph' Live_Graph", "False", "1 True"]


def test_missing_kestrava_fails_before_the_standard_modules(fresh_python, tmp_path):
    out = check(
        fresh_python(
            """
        import sys
        try:
            import Vantorel
        except ImportError as error:
            print(error)
        print("Vantorel" in sys.modules)
    """,
            path=[tmp_path],
            host=False,
        )
    )
    assert out.splitlines() == ["No module named 'Kestrava'", "False"]


def test_datetime_without_its_class_gives_the_import_text(fresh_python, tmp_path):
    (tmp_path / "Kestrava.py").write_text("")
    (tmp_path / "Live_Graph.py").write_text("")
    out = check(
        fresh_python(
            """
        import sys, types
        sys.modules["datetime"] = types.ModuleType("datetime")
        try:
            import Vantorel
        except ImportError as error:
            print(error)
    """,
            path=[tmp_path],
            host=False,
        )
    )
    assert out == "cannot import name datetime\n"


SUBINTERPRETER_IMPORT = """
    import sys
    try:
        import _interpreters as interpreters          # 3.13
    except ImportError:
        import _xxsubinterpreters as interpreters     # 3.11, 3.12
    {first}
    code = "import {name}"
    interp = interpreters.create()
    if hasattr(interpreters, "exec"):
        failure = interpreters.exec(interp, code)
        print(failure.type.__name__, failure.msg)
    else:
        try:
            interpreters.run_string(interp, code)
        except interpreters.RunFailedError as error:
            print(error)
"""


@pytest.mark.parametrize("name", ["Vantorel", "Add_strategy_Vantorel"])
@pytest.mark.parametrize("first_import_fails", [False, True])
def test_second_interpreter_is_refused(fresh_python, tmp_path, name, first_import_fails):
    (tmp_path / "Kestrava.py").write_text("")
    if not first_import_fails:
        (tmp_path / "Live_Graph.py").write_text("")
    if name == "Add_strategy_Vantorel":
        first = "import sys; sys._MEIPASS = {!r}; import {}".format(str(tmp_path), name)
    elif first_import_fails:
        first = "try:\n        import Vantorel\n    except ImportError:\n        pass"
    else:
        first = "import Vantorel"
    code = SUBINTERPRETER_IMPORT.format(first=first, name=name)
    out = check(fresh_python(code, path=[tmp_path], host=False))
    assert "ImportError" in out
    assert "Interpreter change detected - this module can only be loaded into one interpreter per process." in out


def test_installer_namespace_starts_with_its_imports_and_functions(fresh_python, tmp_path):
    out = check(
        fresh_python(f"""
        import sys
        sys._MEIPASS = {str(tmp_path)!r}
        import Add_strategy_Vantorel as installer
        names = [n for n in vars(installer) if not n.startswith("__")]
        print(names[:7])
        print(installer.__doc__, [getattr(installer, n).__doc__ is None for n in names[2:7]])
    """)
    )
    names, docs = out.splitlines()[-2:]
    assert eval(names) == ["os", "sys"] + INSTALLER_FUNCTIONS
    assert docs == "None [True, True, True, False, False]"


KERNEL_REFUSAL = (
    'VANTOREL_GENERATOR is "{}": the widest kernels the core may use are named "scalar", "sse2", "avx2" or '
    '"avx512" (unset or empty: the widest the processor runs)'
)


@pytest.mark.parametrize("setting", ["bogus", "AVX2", "avx2 ", "ssse3"])
def test_unknown_kernel_setting_refuses_the_modules_that_run_kernels(fresh_python, tmp_path, setting):
    # The strategy module and the exact-odds solver refuse their import, each
    # with the value and the names it may have; nothing is left half imported.
    (tmp_path / "Kestrava.py").write_text("")
    (tmp_path / "Live_Graph.py").write_text("")
    out = check(
        fresh_python(
            """
        import sys
        for name in ("Vantorel", "vantorel_odds"):
            try:
                __import__(name)
            except ImportError as error:
                print(name, type(error).__name__, error, name in sys.modules)
            else:
                print(name, "imported")
    """,
            path=[tmp_path],
            env={"VANTOREL_GENERATOR": setting},
            host=False,
        )
    )
    text = KERNEL_REFUSAL.format(setting)
    assert out.splitlines() == [f"Vantorel ImportError {text} False", f"vantorel_odds ImportError {text} False"]


ANSWERS = """
    import random, Vantorel, vantorel_odds
    random.seed(11)
    print(Vantorel.Vantorel_Percentage(1, 100, 10, 50), random.getstate()[1][:3])
    odds = vantorel_odds.planning_odds(0.13, 300, 50, 150, workers=2)
    print([p.hex() for p in odds.outcomes.values()], odds.expected_bets.hex(), odds.states)
    print(sorted((b.hex(), p.hex()) for b, p in odds.final_balance.items())[:50])
"""


@pytest.mark.parametrize("setting", ["", "scalar", "sse2", "avx2"])
def test_every_kernel_setting_it_knows_gives_the_same_answers(fresh_python, tmp_path, setting):
    # The estimate, the generator's state after it and the exact odds, to the
    # last bit, whichever kernels the setting leaves the core.
    (tmp_path / "Kestrava.py").write_text("")
    (tmp_path / "Live_Graph.py").write_text("")

    def answers(value):
        return check(fresh_python(ANSWERS, path=[tmp_path], env={"VANTOREL_GENERATOR": value}, host=False))

    assert answers(setting) == answers("avx512")
