"""The strategy form file: read_data_from_file and process_data."""

import builtins
import json
import sys
import types

import pytest

import Vantorel


@pytest.fixture
def form_file(tmp_path):
    path = tmp_path / "form_data.txt"

    def write(content):
        path.write_text(content)
        return str(path)

    return write


def test_empty_file_gives_none_without_opening_it(form_file, monkeypatch):
    path = form_file("")

    def no_open(*args, **kwargs):
        raise AssertionError("opened")

    monkeypatch.setattr(builtins, "open", no_open)
    assert Vantorel.read_data_from_file(path) is None


@pytest.mark.parametrize(
    "content",
    [
        {"Vantorel_input": "(1,2),(5,8)", "wait_vantorel": "3", "other": [1, 2]},
        {"wait_vantorel": 4},
        {},
        [1, 2],
        "text",
    ],
)
def test_content_is_decoded_as_json_unchanged(form_file, content):
    assert Vantorel.read_data_from_file(form_file(json.dumps(content))) == content


@pytest.mark.parametrize(
    "data, expected",
    [
        ({"Vantorel_input": "(1,2),(5,8)", "wait_vantorel": "3"}, ("(1,2),(5,8)", "3")),
        ({"Vantorel_input": "", "wait_vantorel": " 4 ", "x": 1}, ("", " 4 ")),
        ({"wait_vantorel": 2}, (None, 2)),
        ({}, (None, None)),
    ],
)
def test_process_data_returns_the_two_values_unconverted(data, expected):
    result = Vantorel.process_data(data)
    assert type(result) is tuple and result == expected


@pytest.mark.parametrize(
    "content, error",
    [
        ("   ", json.JSONDecodeError),
        ("{'a': 1}", json.JSONDecodeError),
    ],
)
def test_invalid_json_raises_the_decoder_error(form_file, content, error):
    with pytest.raises(error):
        Vantorel.read_data_from_file(form_file(content))


def test_missing_file_raises_and_creates_nothing(tmp_path):
    path = tmp_path / "form_data.txt"
    with pytest.raises(FileNotFoundError):
        Vantorel.read_data_from_file(str(path))
    assert not path.exists()


def test_process_data_needs_a_mapping():
    with pytest.raises(AttributeError, match="'list' object has no attribute 'get'"):
        Vantorel.process_data([1, 2])


def test_names_are_looked_up_in_the_namespace_at_each_call(form_file, monkeypatch):
    path = form_file('{"a": 1}')
    seen = []
    fake_json = types.SimpleNamespace(load=lambda f: seen.append(f.read()) or "decoded")
    monkeypatch.setattr(Vantorel, "json", fake_json)
    assert Vantorel.read_data_from_file(path) == "decoded"
    assert seen == ['{"a": 1}']
    monkeypatch.delattr(Vantorel, "os")
    with pytest.raises(NameError, match="^name 'os' is not defined$"):
        Vantorel.read_data_from_file(path)


def test_a_builtin_of_the_same_name_is_found_after_the_namespace(form_file, monkeypatch):
    path = form_file("{}")
    monkeypatch.delattr(Vantorel, "json")
    monkeypatch.setattr(builtins, "json", types.SimpleNamespace(load=lambda f: "from builtins"), raising=False)
    assert Vantorel.read_data_from_file(path) == "from builtins"


def test_the_file_is_closed_also_when_decoding_fails(form_file, monkeypatch):
    path = form_file("not json")
    opened = []
    real_open = builtins.open
    monkeypatch.setattr(builtins, "open", lambda *a, **k: opened.append(real_open(*a, **k)) or opened[-1])
    with pytest.raises(json.JSONDecodeError):
        Vantorel.read_data_from_file(path)
    assert len(opened) == 1 and opened[0].closed


def test_repeated_calls_keep_no_references(form_file, tmp_path):
    good = form_file('{"Vantorel_input": "(1,2)"}')
    missing = str(tmp_path / "missing.txt")
    data = {"Vantorel_input": "(1,2)"}
    before = sys.getrefcount(good), sys.getrefcount(missing), sys.getrefcount(data)
    for _ in range(3000):
        Vantorel.read_data_from_file(good)
        Vantorel.process_data(data)
        with pytest.raises(FileNotFoundError):
            Vantorel.read_data_from_file(missing)
        with pytest.raises(AttributeError):
            Vantorel.process_data(missing)
    assert (sys.getrefcount(good), sys.getrefcount(missing), sys.getrefcount(data)) == before
