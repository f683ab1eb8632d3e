"""What every exported function gives for bad input: a wrong type, a wrong
value, a missing or unreadable file, a broken host answer. Each row states the
exception and its text (or the printed line), and that the files the call may
write are left whole: never truncated, never half-written, no stray copies."""

import json
import os
import re
import types

import pytest
from quiet_host import host

import Vantorel

NUMBER_ROUND = "type {} doesn't define __round__ method"


class HostFailure(RuntimeError):
    """An error of a host operation; it must reach the caller unchanged."""


def failing(*args, **kwargs):
    raise HostFailure("host is down")


class NoSleep:
    """`time` for the namespace: the live run's pauses take no time."""

    @staticmethod
    def sleep(seconds):
        return None

    time = staticmethod(lambda: 1_000_000.0)


@pytest.fixture
def table(monkeypatch):
    """Installs a stand-in host into the strategy namespace; returns the installer of others."""
    monkeypatch.setattr(Vantorel, "time", NoSleep)

    def use(**operations):
        monkeypatch.setattr(Vantorel, "Kestrava", host(**operations))

    use()
    return use


@pytest.fixture
def files(tmp_path):
    """Named files of a folder: 'form' (a valid form), 'empty', 'missing', 'folder',
    'binary' (not UTF-8), 'not_json', 'page' (a host page with an anchor)."""
    (tmp_path / "form").write_text(json.dumps({"Vantorel_input": "(1,2)", "wait_vantorel": "1"}))
    (tmp_path / "empty").write_text("")
    (tmp_path / "folder").mkdir()
    (tmp_path / "binary").write_bytes(b"\xff\xfeanchor\n")
    (tmp_path / "not_json").write_text("{'a': 1}")
    (tmp_path / "page").write_bytes(b"<div>\r\nanchor line\n<p>\n</div>\n")
    return {name: str(tmp_path / name) for name in ("form", "empty", "missing", "folder", "binary", "not_json", "page")}


def snapshot(folder):
    """Every file of the folder with its bytes: the call must leave it so."""
    return {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder)) if (folder / name).is_file()}


# --- the strategy module --------------------------------------------------------------------------------

# (function, case, arguments (a function of the files), host answers, exception, text)
# Texts are regular expressions; {path} stands for the path passed.
STRATEGY_ROWS = [
    (
        "read_data_from_file",
        "path of a wrong type",
        lambda f: [1.5],
        {},
        TypeError,
        r"stat: path should be string, bytes, os.PathLike or integer, not float",
    ),
    (
        "read_data_from_file",
        "missing file",
        lambda f: [f["missing"]],
        {},
        FileNotFoundError,
        r"\[Errno 2\] No such file or directory: '{path}'",
    ),
    (
        "read_data_from_file",
        "a folder, not a file",
        lambda f: [f["folder"]],
        {},
        IsADirectoryError,
        r"\[Errno 21\] Is a directory: '{path}'",
    ),
    (
        "read_data_from_file",
        "text that is not UTF-8",
        lambda f: [f["binary"]],
        {},
        UnicodeDecodeError,
        r"'utf-8' codec can't decode byte 0xff in position 0: invalid start byte",
    ),
    (
        "read_data_from_file",
        "text that is not JSON",
        lambda f: [f["not_json"]],
        {},
        json.JSONDecodeError,
        r"Expecting property name enclosed in double quotes: line 1 column 2 \(char 1\)",
    ),
    (
        "process_data",
        "data without get (a list)",
        lambda f: [[1, 2]],
        {},
        AttributeError,
        r"'list' object has no attribute 'get'",
    ),
    ("process_data", "None", lambda f: [None], {}, AttributeError, r"'NoneType' object has no attribute 'get'"),
    (
        "process_data",
        "a mapping whose get fails",
        lambda f: [types.SimpleNamespace(get=failing)],
        {},
        HostFailure,
        r"host is down",
    ),
    (
        "Vantorel_Simulator",
        "base unit of a wrong type",
        lambda f: ["1", 100, 10, 50],
        {},
        TypeError,
        NUMBER_ROUND.format("str"),
    ),
    (
        "Vantorel_Simulator",
        "initial balance None",
        lambda f: [1, None, 10, 50],
        {},
        TypeError,
        NUMBER_ROUND.format("NoneType"),
    ),
    (
        "Vantorel_Simulator",
        "goal of a wrong type",
        lambda f: [1, 100, [10], 50],
        {},
        TypeError,
        NUMBER_ROUND.format("list"),
    ),
    (
        "Vantorel_Percentage",
        "loss limit of a wrong type",
        lambda f: [1, 100, 10, "50"],
        {},
        TypeError,
        NUMBER_ROUND.format("str"),
    ),
    (
        "Vantorel_Optimal_Base_Unit",
        "host raises",
        lambda f: ["c", "t", "EUR", 100, 10, 50],
        {"get_base_units": failing},
        HostFailure,
        r"host is down",
    ),
    (
        "Vantorel_Optimal_Base_Unit",
        "host answers an int",
        lambda f: ["c", "t", "EUR", 100, 10, 50],
        {"get_base_units": lambda c, t, cur: 5},
        TypeError,
        r"'int' object is not iterable",
    ),
    (
        "Vantorel_Optimal_Base_Unit",
        "host answers nothing",
        lambda f: ["c", "t", "EUR", 100, 10, 50],
        {"get_base_units": lambda c, t, cur: []},
        ValueError,
        r"max\(\) (arg is an empty sequence|iterable argument is empty)",
    ),
    (
        "Vantorel_Optimal_Base_Unit",
        "host answers a set",
        lambda f: ["c", "t", "EUR", 100, 0, 50],
        {"get_base_units": lambda c, t, cur: {1}},
        TypeError,
        r"'set' object is not subscriptable",
    ),
    (
        "Vantorel_Optimal_Base_Unit",
        "host answers text",
        lambda f: ["c", "t", "EUR", 100, 10, 50],
        {"get_base_units": lambda c, t, cur: ["1"]},
        TypeError,
        r"'<=' not supported between instances of 'str' and 'int'",
    ),
    (
        "Vantorel_Optimal_Base_Unit",
        "goal of a wrong type",
        lambda f: ["c", "t", "EUR", 100, "10", 50],
        {},
        TypeError,
        r"'<=' not supported between instances of 'float' and 'str'",
    ),
    (
        "scan_n_numbers",
        "host raises",
        lambda f: ["c", "t", "EUR", 100, 100, 1, 2, [1, 2], True],
        {"result_check": failing},
        HostFailure,
        r"host is down",
    ),
    (
        "scan_n_numbers",
        "host answers no chips",
        lambda f: ["c", "t", "EUR", 100, 100, 1, 2, [0], True],
        {"get_base_units": lambda c, t, cur: []},
        ValueError,
        r"min\(\) (arg is an empty sequence|iterable argument is empty)",
    ),
    (
        "scan_n_numbers",
        "wait count of a wrong type",
        lambda f: ["c", "t", "EUR", 100, 100, 1, 2.0, [1], True],
        {},
        TypeError,
        r"'float' object cannot be interpreted as an integer",
    ),
    (
        "scan_n_numbers",
        "numbers without membership",
        lambda f: ["c", "t", "EUR", 100, 100, 1, 2, 5, True],
        {},
        TypeError,
        r"argument of type 'int' is not (iterable|a container or iterable)",
    ),
    (
        "Vantorel_Strategy",
        "number neither 0 nor a pair",
        lambda f: ["c", "t", "EUR", 1, 100, 10, 50, 5, "a", 1, False],
        {},
        TypeError,
        r"'int' object is not subscriptable",
    ),
    (
        "Vantorel_Strategy",
        "split that is not a pair",
        lambda f: ["c", "t", "EUR", 1, 100, 10, 50, [[1, 2], 0], "a", 1, False],
        {},
        TypeError,
        r"'int' object is not iterable",
    ),
    (
        "Vantorel_Strategy",
        "host raises",
        lambda f: ["c", "t", "EUR", 1, 100, 10, 50, [[(1, 2)], 0], "a", 1, False],
        {"max_bets": failing},
        HostFailure,
        r"host is down",
    ),
    (
        "Vantorel_Strategy",
        "host limits without a split limit",
        lambda f: ["c", "t", "EUR", 1, 100, 10, 50, [[(1, 2)], 0], "a", 1, False],
        {"max_bets": lambda c, t: [1000]},
        IndexError,
        r"list index out of range",
    ),
    (
        "Vantorel_Strategy",
        "base unit of a wrong type",
        lambda f: ["c", "t", "EUR", "1", 100, 10, 50, [[(1, 2)], 0], "a", 1, False],
        {},
        TypeError,
        r"type str doesn't define __round__ method",
    ),
]


@pytest.mark.parametrize(
    "name, case, arguments, answers, error, text", STRATEGY_ROWS, ids=[f"{row[0]}: {row[1]}" for row in STRATEGY_ROWS]
)
def test_strategy_bad_input(table, files, tmp_path, capsys, name, case, arguments, answers, error, text):
    table(**answers)
    args = arguments(files)
    before = snapshot(tmp_path)
    with pytest.raises(error) as raised:
        getattr(Vantorel, name)(*args)
    assert type(raised.value) is error
    path = re.escape(str(args[0])) if args and isinstance(args[0], str) else ""
    assert re.fullmatch(text.replace("{path}", path), str(raised.value)), str(raised.value)
    assert snapshot(tmp_path) == before
    # Only the estimates announce themselves, and only before their work.
    printed = capsys.readouterr().out
    announced = {
        "Vantorel_Percentage": "Please wait while calculating the probability ...\n",
        "Vantorel_Optimal_Base_Unit": "Please wait while calculating the optimal base unit ...\n",
    }
    assert printed == announced.get(name, "")


# The form hand-over of a fresh run: (case, form folder set-up, exception, text, form file afterwards)
FORM_ROWS = [
    ("APPDATA not set", None, TypeError, r"expected str, bytes or os\.PathLike object, not NoneType", None),
    ("form file missing", "", FileNotFoundError, r"\[Errno 2\] No such file or directory: '.*form_data\.txt'", None),
    ("form that is not JSON", "   ", json.JSONDecodeError, r"Expecting value: line 1 column 4 \(char 3\)", "   "),
    ("form that is a list", "[1, 2]", AttributeError, r"'list' object has no attribute 'get'", ""),
    (
        "split text that is not a literal",
        json.dumps({"Vantorel_input": "(1,2", "wait_vantorel": "1"}),
        SyntaxError,
        r"closing parenthesis '\]' does not match opening parenthesis '\(' \(<unknown>, line 1\)",
        "",
    ),
    (
        "wait count that is not an integer",
        json.dumps({"Vantorel_input": "(1,2)", "wait_vantorel": "2.5"}),
        ValueError,
        r"invalid literal for int\(\) with base 10: '2\.5'",
        "",
    ),
]


@pytest.mark.parametrize("case, content, error, text, left", FORM_ROWS, ids=[row[0] for row in FORM_ROWS])
def test_fresh_run_bad_form(table, tmp_path, monkeypatch, case, content, error, text, left):
    if content is None:
        monkeypatch.delenv("APPDATA", raising=False)
    else:
        monkeypatch.setenv("APPDATA", str(tmp_path))
        if content:
            (tmp_path / "Zephalon_Roulette").mkdir()
            (tmp_path / "Zephalon_Roulette" / "form_data.txt").write_text(content)
    with pytest.raises(error) as raised:
        Vantorel.Vantorel_Strategy("c", "t", "EUR", 1, 100, 10, 50, 0, "a", 1, False)
    assert re.fullmatch(text, str(raised.value)), str(raised.value)
    form = tmp_path / "Zephalon_Roulette" / "form_data.txt"
    # A file that could not be read keeps its content; one that was read is emptied whole.
    assert (form.read_text() if form.exists() else None) == left


# --- the installer --------------------------------------------------------------------------------------

INSERTIONS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
DELETIONS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]

# (case, arguments (file, block, anchor), printed line); {path} is the path passed.
INSERTION_ROWS = [
    ("missing file", ("missing", "B\n", "anchor"), "An error occurred: [Errno 2] No such file or directory: '{path}'"),
    ("a folder, not a file", ("folder", "B\n", "anchor"), "An error occurred: [Errno 21] Is a directory: '{path}'"),
    (
        "text that is not UTF-8",
        ("binary", "B\n", "anchor"),
        "An error occurred: 'utf-8' codec can't decode byte 0xff in position 0: invalid start byte",
    ),
    (
        "path of a wrong type",
        (None, "B\n", "anchor"),
        "An error occurred: expected str, bytes or os.PathLike object, not NoneType",
    ),
    (
        "anchor of a wrong type",
        ("page", "B\n", 5),
        "An error occurred: 'in <string>' requires string as left operand, not int",
    ),
    ("anchor not found", ("page", "B\n", "absent "), "Target line 'absent ' not found in file. Code not added."),
    ("block of a wrong type", ("page", 5, "anchor"), "An error occurred: write() argument must be str, not int"),
    (
        "block that cannot be written",
        ("page", "\udc80", "anchor"),
        "An error occurred: 'utf-8' codec can't encode character '\\udc80' in position 0: surrogates not allowed",
    ),
    (
        "anchor that is not a str",
        ("page", "B\n", ["anchor"]),
        "An error occurred: 'in <string>' requires string as left operand, not list",
    ),
]


@pytest.mark.parametrize("name", INSERTIONS)
@pytest.mark.parametrize("case, arguments, line", INSERTION_ROWS, ids=[row[0] for row in INSERTION_ROWS])
def test_insertion_bad_input_prints_one_line_and_keeps_the_file(
    installer, files, tmp_path, capsys, name, case, arguments, line
):
    file_key, block, anchor = arguments
    path = files[file_key] if file_key else None
    before = snapshot(tmp_path)
    assert getattr(installer, name)(path, block, anchor) is None
    assert capsys.readouterr().out == line.replace("{path}", str(path)) + "\n"
    assert snapshot(tmp_path) == before


# (case, arguments (file, markers), exception, text)
DELETION_ROWS = [
    ("missing file", ("missing", ["<div"]), FileNotFoundError, r"\[Errno 2\] No such file or directory: '{path}'"),
    ("a folder, not a file", ("folder", ["<div"]), IsADirectoryError, r"\[Errno 21\] Is a directory: '{path}'"),
    (
        "text that is not UTF-8",
        ("binary", ["<div"]),
        UnicodeDecodeError,
        r"'utf-8' codec can't decode byte 0xff in position 0: invalid start byte",
    ),
    ("marker that is not a str", ("page", [5]), TypeError, r"'in <string>' requires string as left operand, not int"),
    ("markers that cannot be walked", ("page", None), TypeError, r"'NoneType' object is not iterable"),
]


@pytest.mark.parametrize("name", DELETIONS)
@pytest.mark.parametrize("case, arguments, error, text", DELETION_ROWS, ids=[row[0] for row in DELETION_ROWS])
def test_deletion_bad_input_raises_and_keeps_the_file(
    installer, files, tmp_path, capsys, name, case, arguments, error, text
):
    file_key, markers = arguments
    path = files[file_key]
    before = snapshot(tmp_path)
    with pytest.raises(error) as raised:
        getattr(installer, name)(path, markers)
    assert re.fullmatch(text.replace("{path}", re.escape(path)), str(raised.value)), str(raised.value)
    assert capsys.readouterr().out == ""
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("failing_call", ["fsync", "replace"])
@pytest.mark.parametrize(
    "name, arguments", [(n, ("B\n", "anchor")) for n in INSERTIONS] + [(n, (["<div"],)) for n in DELETIONS]
)
def test_a_failing_disk_leaves_the_old_file_whole(
    installer, files, tmp_path, monkeypatch, capsys, failing_call, name, arguments
):
    # The disk fails after the new text has been written out: the host's file
    # must still hold its old text and no half-written copy may be left beside it.
    def disk_full(*args, **kwargs):
        raise OSError(28, "No space left on device")

    before = snapshot(tmp_path)
    monkeypatch.setattr(os, failing_call, disk_full)
    if name in INSERTIONS:
        getattr(installer, name)(files["page"], *arguments)
        assert capsys.readouterr().out == "An error occurred: [Errno 28] No space left on device\n"
    else:
        with pytest.raises(OSError, match=r"\[Errno 28\] No space left on device"):
            getattr(installer, name)(files["page"], *arguments)
    monkeypatch.undo()
    assert snapshot(tmp_path) == before
