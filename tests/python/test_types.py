"""Signatures and typing stubs: inspect.signature() gives every exported function's
documented parameters, the stubs say the same, and mypy accepts a right call and
flags a wrong one."""

import ast
import inspect
import shutil
import textwrap

import pytest
from conftest import ROOT
from test_argument_binding import INSTALLER_SIGNATURES, SIGNATURES

import Vantorel

STUBS = ROOT / "stubs"

# The keyword-bindable functions take their names from the binding tests; the two
# one-argument form readers are listed here.
DOCUMENTED = {
    Vantorel: {**SIGNATURES, "read_data_from_file": ["file_path"], "process_data": ["data"]},
    "installer": INSTALLER_SIGNATURES,
}
ONE_POSITIONAL = {"read_data_from_file", "process_data"}


def modules(installer):
    return [(Vantorel, "Vantorel", DOCUMENTED[Vantorel]), (installer, "Add_strategy_Vantorel", DOCUMENTED["installer"])]


def test_every_function_has_its_documented_signature(installer):
    for module, _, functions in modules(installer):
        for name, parameters in functions.items():
            signature = inspect.signature(getattr(module, name))
            assert list(signature.parameters) == parameters, name
            kind = (
                inspect.Parameter.POSITIONAL_ONLY if name in ONE_POSITIONAL else inspect.Parameter.POSITIONAL_OR_KEYWORD
            )
            assert all(
                p.kind is kind and p.default is inspect.Parameter.empty for p in signature.parameters.values()
            ), name


def stub_functions(module_name):
    tree = ast.parse((STUBS / f"{module_name}-stubs" / "__init__.pyi").read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def test_the_stubs_declare_exactly_the_runtime_signatures(installer):
    for module, module_name, functions in modules(installer):
        stubs = stub_functions(module_name)
        assert sorted(stubs) == sorted(functions), module_name
        for name, node in stubs.items():
            runtime = inspect.signature(getattr(module, name))
            positional_only = [a.arg for a in node.args.posonlyargs]
            either = [a.arg for a in node.args.args]
            assert positional_only + either == list(runtime.parameters), name
            assert bool(positional_only) == (name in ONE_POSITIONAL), name


CHECKED = """
from decimal import Decimal
import Vantorel, Add_strategy_Vantorel

ok: str = Vantorel.Vantorel_Simulator(1, 1000, 100, Decimal("500"))
estimate: float = Vantorel.Vantorel_Percentage(base_unit=0.5, initial_balance=100, goal=10, max_loss=50)
unit, chance = Vantorel.Vantorel_Optimal_Base_Unit("Casino", "T1", "EUR", 1000, 100, 500)
data = Vantorel.read_data_from_file("form_data.txt")
pair = Vantorel.process_data({"Vantorel_input": "", "wait_vantorel": "3"})
Add_strategy_Vantorel.add_code_after_line("index.html", "<p>\\n", "<body>")
Add_strategy_Vantorel.delete_blocks_from_js_file("scripts.js", ["function toggle"])
Vantorel.Vantorel_Simulator("1", 1000, 100, 500)  # wrong: 1
Vantorel.Vantorel_Percentage(1, 1000, 100)  # wrong: 2
Vantorel.read_data_from_file(file_path="form_data.txt")  # wrong: 3
Vantorel.Vantorel_Strategy("C", "T", "EUR", 1, 1000, 100, 500, 0, "to@example.com", 1, True, 5)  # wrong: 4
Add_strategy_Vantorel.delete_blocks_from_html_file("index.html", [1, 2])  # wrong: 5
verdict: int = Vantorel.Vantorel_Simulator(1, 1000, 100, 500)  # wrong: 6
"""


def test_mypy_accepts_right_calls_and_flags_wrong_ones(tmp_path, monkeypatch):
    api = pytest.importorskip("mypy.api", reason="mypy is one of the test packages (scripts/common.sh)")
    # The stub packages as a checker finds single-module stubs on its search path.
    for name in ("Vantorel", "Add_strategy_Vantorel"):
        shutil.copy(STUBS / f"{name}-stubs" / "__init__.pyi", tmp_path / f"{name}.pyi")
    program = tmp_path / "calls.py"
    program.write_text(textwrap.dedent(CHECKED))
    monkeypatch.setenv("MYPYPATH", str(tmp_path))
    stdout, stderr, status = api.run(
        [
            str(program),
            "--strict",
            "--no-incremental",
            "--no-error-summary",
            "--config-file",
            "",
            "--cache-dir",
            str(tmp_path / ".mypy_cache"),
        ]
    )
    assert status == 1, stdout + stderr
    lines = program.read_text().splitlines()
    flagged = sorted({int(line.split(":")[1]) for line in stdout.splitlines() if ": error:" in line})
    wrong = [number for number, line in enumerate(lines, 1) if "# wrong:" in line]
    assert flagged == wrong, stdout


def test_the_solver_stub_names_the_arguments_and_every_field_of_the_solutions():
    from vantorel_odds import _solver

    stub = ast.parse((ROOT / "python" / "vantorel_odds" / "_solver.pyi").read_text())
    declared = {node.name: node for node in stub.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    fields = {node.target.id for node in declared["Solution"].body if isinstance(node, ast.AnnAssign)}
    values = {
        "base_unit": 1.0,
        "initial_balance": 100.0,
        "goal": 10.0,
        "max_loss": 50.0,
        "holders": tuple(1 if n in (1, 2) else 0 for n in range(37)),
        "splits": 1,
        "split_limit": 200.0,
        "wait": 0,
        "state_budget": 10**6,
        "memory_limit": 2**26,
        "workers": 1,
    }
    for name in ("live", "planning"):
        # Called by the stub's names alone: a renamed or missing argument fails the call.
        solution = getattr(_solver, name)(**{a.arg: values[a.arg] for a in declared[name].args.args})
        assert set(solution) == fields, name
        assert isinstance(solution["outcomes"], dict) and isinstance(solution["states"], int), name
