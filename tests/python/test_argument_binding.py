"""Argument binding of every exported function: the interpreter-style texts,
the order of the checks, and that a refused call does no work."""

import sys

import pytest

import Vantorel

SIGNATURES = {
    "scan_n_numbers": [
        "casino",
        "table",
        "currency",
        "balance",
        "initial_balance",
        "version",
        "scan_times",
        "categories",
        "just_start",
    ],
    "Vantorel_Strategy": [
        "casino",
        "table",
        "currency",
        "base_unit",
        "initial_balance",
        "goal",
        "max_loss",
        "number",
        "to_addr",
        "version",
        "liveStats",
    ],
    "Vantorel_Simulator": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Vantorel_Percentage": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Vantorel_Optimal_Base_Unit": ["casino", "table", "currency", "initial_balance", "goal", "max_loss"],
}
INSTALLER_SIGNATURES = {
    "add_code_after_line": ["file_path", "code_to_add", "target_line"],
    "add_code_after_two_lines": ["file_path", "code_to_add", "target_line"],
    "add_code_after_three_lines": ["file_path", "code_to_add", "target_line"],
    "delete_blocks_from_html_file": ["file_path", "start_markers"],
    "delete_blocks_from_js_file": ["file_path", "start_markers"],
}


class Untouchable:
    """An argument whose use by the function would show that work was done."""

    def __getattr__(self, name):
        raise AssertionError(f"argument used: {name}")


def refused(function, *args, **kwargs):
    with pytest.raises(TypeError) as error:
        function(*args, **kwargs)
    return str(error.value)


@pytest.mark.parametrize(
    "args, kwargs, text",
    [
        ((1, 100), {"goal": 10}, "Vantorel_Simulator() takes exactly 4 positional arguments (3 given)"),
        (
            (1, 100, 10, 5),
            {"base_unit": 2},
            "Vantorel_Simulator() got multiple values for keyword argument 'base_unit'",
        ),
        ((1,), {"goal": 10, "table": 3}, "Vantorel_Simulator() takes exactly 4 positional arguments (1 given)"),
        ((1, 2, 3, 4, 5), {}, "Vantorel_Simulator() takes exactly 4 positional arguments (5 given)"),
        ((1, 2, 3, 4, 5), {"x": 1}, "Vantorel_Simulator() takes exactly 4 positional arguments (5 given)"),
        ((), {}, "Vantorel_Simulator() takes exactly 4 positional arguments (0 given)"),
        ((1, 2, 3, 4), {"table": 3}, "Vantorel_Simulator() got an unexpected keyword argument 'table'"),
        (
            (1, 2),
            {"max_loss": 1, "goal": 2, "zz": 0, "base_unit": 1},
            "Vantorel_Simulator() got an unexpected keyword argument 'zz'",
        ),
        (
            (1, 2),
            {"max_loss": 1, "goal": 2, "base_unit": 1, "zz": 0},
            "Vantorel_Simulator() got multiple values for keyword argument 'base_unit'",
        ),
        ((1, 2), {"max_loss": 1, "goal": 2, "zz": 0}, "Vantorel_Simulator() got an unexpected keyword argument 'zz'"),
        (
            (),
            {"base_unit": 1, "initial_balance": 2, "max_loss": 3},
            "Vantorel_Simulator() takes exactly 4 positional arguments (2 given)",
        ),
    ],
)
def test_simulator_binding_texts(args, kwargs, text):
    assert refused(Vantorel.Vantorel_Simulator, *args, **kwargs) == text


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_every_function_counts_its_own_parameters(name):
    function = getattr(Vantorel, name)
    n = len(SIGNATURES[name])
    args = [Untouchable()] * (n - 1)
    assert refused(function, *args) == f"{name}() takes exactly {n} positional arguments ({n - 1} given)"
    assert (
        refused(function, *args, Untouchable(), Untouchable())
        == f"{name}() takes exactly {n} positional arguments ({n + 1} given)"
    )
    first = SIGNATURES[name][0]
    assert (
        refused(function, *args, Untouchable(), **{first: 1})
        == f"{name}() got multiple values for keyword argument '{first}'"
    )
    # A missing middle parameter is reported with the count of the parameters before it.
    keywords = {p: Untouchable() for p in SIGNATURES[name][1:] if p != SIGNATURES[name][2]}
    assert refused(function, Untouchable(), **keywords) == f"{name}() takes exactly {n} positional arguments (2 given)"


@pytest.mark.parametrize("name", sorted(INSTALLER_SIGNATURES))
def test_installer_functions_bind_the_same_way(installer, name, tmp_path):
    function = getattr(installer, name)
    n = len(INSTALLER_SIGNATURES[name])
    target = tmp_path / "page.html"
    target.write_text("untouched\n")
    assert refused(function, str(target)) == f"{name}() takes exactly {n} positional arguments (1 given)"
    assert (
        refused(function, str(target), *["x"] * n) == f"{name}() takes exactly {n} positional arguments ({n + 1} given)"
    )
    assert (
        refused(function, str(target), *["x"] * (n - 1), file_path="y")
        == f"{name}() got multiple values for keyword argument 'file_path'"
    )
    assert (
        refused(function, str(target), *["x"] * (n - 1), path="y")
        == f"{name}() got an unexpected keyword argument 'path'"
    )
    assert target.read_text() == "untouched\n"


def test_all_parameters_by_keyword_in_any_order_bind_like_positions(monkeypatch):
    seen = []
    monkeypatch.setattr(Vantorel, "Vantorel_Simulator", lambda *a: seen.append(a) or "yes")
    names = SIGNATURES["Vantorel_Percentage"]
    values = dict(zip(names, [1, 100, 10, 50]))
    shuffled = {k: values[k] for k in reversed(names)}
    assert Vantorel.Vantorel_Percentage(**shuffled) == Vantorel.Vantorel_Percentage(1, 100, 10, 50) == 100.0
    assert set(seen) == {(1, 100, 10, 50)}


@pytest.mark.parametrize("name", ["read_data_from_file", "process_data"])
def test_form_functions_take_exactly_one_positional_argument(name):
    function = getattr(Vantorel, name)
    assert refused(function) == f"Vantorel.{name}() takes exactly one argument (0 given)"
    assert refused(function, 1, 2) == f"Vantorel.{name}() takes exactly one argument (2 given)"
    assert refused(function, file_path="form_data.txt") == f"Vantorel.{name}() takes no keyword arguments"


def test_refused_calls_keep_no_references():
    arguments = [object() for _ in range(4)]
    before = [sys.getrefcount(a) for a in arguments]
    for _ in range(10000):
        for call in (
            lambda: Vantorel.Vantorel_Simulator(*arguments[:3]),
            lambda: Vantorel.Vantorel_Simulator(*arguments, base_unit=arguments[0]),
            lambda: Vantorel.Vantorel_Simulator(arguments[0], goal=arguments[1], zz=arguments[2]),
        ):
            with pytest.raises(TypeError):
                call()
    assert [sys.getrefcount(a) for a in arguments] == before
