"""The installer module: its blocks, the three insertions, the two deletions,
the safe rewrite, and the install at import (each install in a fresh
interpreter against a copy of the host files)."""

import importlib.util
import os
import shutil
import stat
from pathlib import Path

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from read_only import refuse_writes
from reference_text import COPIES
from reference_text import delete_lines as reference_delete
from reference_text import insert_lines as reference_insert

HOST_UI = Path(__file__).resolve().parents[2] / "host" / "ui"
ANCHORS = [
    '<option value="Orvanthe">Orvanthe</option> ',
    " " * 40 + '<input type="number" id="pellowynFull_center_input" name="pellowynFull_center" '
    'placeholder="Your lucky number" min="1" max="36">',
    "toggleQuorrelOptions();",
    'pellowynInput.value = "";',
]
INSERTIONS = list(COPIES)


class Text(str):
    """A str subclass: sends the anchor or marker down the generic path."""


# ---------------------------------------------------------------- helpers


def written(lines):
    """The bytes a text-mode write of `lines` puts on disk."""
    return "".join(lines).replace("\n", os.linesep).encode()


def read_back(path):
    with open(path) as file:
        return file.readlines()


def leftovers(folder, *keep):
    return sorted(p.name for p in Path(folder).iterdir() if p.name not in keep)


# ---------------------------------------------------------------- the blocks


def test_blocks_have_the_lines_and_spaces_the_page_relies_on(installer):
    assert installer.code1 == "\n" + " " * 44 + '<option value="Vantorel">Vantorel</option>\n'
    assert installer.code3 == "\ntoggleVantorelOptions();\n"

    code2 = installer.code2.split("\n")
    assert len(code2) == 13 and code2[-1] == ""
    indents = [len(line) - len(line.lstrip(" ")) for line in code2[:-1]]
    assert indents == [25, 36, 40, 42, 40, 36, 0, 36, 40, 0, 40, 0]
    assert code2[0] == " " * 25 and code2[10] == " " * 40
    assert 'id="Vantorel-container" class="hidden"' in code2[1]
    assert 'id="Vantorel_input" name="Vantorel_input"' in code2[3]
    assert 'placeholder="Enter splits (e.g. (1,2),(5,8),(23,24))"' in code2[3]
    assert code2[8].endswith('placeholder="Wait for n misses on splits" min="1">' + " " * 5)
    assert installer.code2.count("<div") == 3 and installer.code2.count("</div>") == 2

    code4 = installer.code4.split("\n")
    assert installer.code4.count("\n") == 19 and code4[0] == "" and code4[-1] == ""
    assert code4[1] == "function toggleVantorelOptions() {"
    assert code4[6] == " " * 4 and code4[13] == " " * 12
    assert code4[17] == "            VantorelInput.removeAttribute('required'); "
    assert code4[18] == '            VantorelInput.value = "";'
    # Three still open: the else branch, the listener, the function.
    assert installer.code4.count("{") - installer.code4.count("}") == 3


def test_deletions_carry_their_documentation_and_insertions_none(installer):
    assert installer.delete_blocks_from_html_file.__doc__ == (
        "\n    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
        "    until the corresponding closing tag.\n    \n    :param file_path: Path to the HTML file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n    "
    )
    assert installer.delete_blocks_from_js_file.__doc__ == (
        "\n    Removes all blocks of code in a file starting with any marker in start_markers until the next "
        "closing brace.\n    \n    :param file_path: Path to the JavaScript file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n    "
    )
    assert [getattr(installer, name).__doc__ for name in INSERTIONS] == [None] * 3


# ---------------------------------------------------------------- insertions

INSERTION_CASES = [
    # (name, file bytes, anchor)
    ("anchor in the middle", b"A\nX\nB\nC\nD\n", "X"),
    ("CRLF file", b"A\r\nX\r\nB\r\nC\r\nD\r\n", "X"),
    ("CR file", b"A\rX\rB\rC\rD\r", "X"),
    ("mixed breaks far from the anchor", b"X\nB\r\nC\rD\n\r\n", "X"),
    ("first match only", b"X1\nB\nX2\nC\n", "X"),
    ("anchor inside a longer line", b"a <X> b\nB\n", "<X>"),
    ("leading spaces must stand in the line", b"X\n  X\nB\n", "  X"),
    ("empty anchor takes the first line", b"A\nB\n", ""),
    ("last line without a break", b"A\nX", "X"),
    ("one line after the anchor", b"A\nX\nB\n", "X"),
    ("two lines after the anchor, no final break", b"X\nB\nC", "X"),
    ("text beyond ASCII", "\u00e9X\u20ac\n\U0001f3b2\n".encode(), "X\u20ac"),
]


@pytest.mark.parametrize("anchor_type", [str, Text], ids=["native", "generic"])
@pytest.mark.parametrize("operation", INSERTIONS)
@pytest.mark.parametrize("name, content, anchor", INSERTION_CASES, ids=[c[0] for c in INSERTION_CASES])
def test_insertion_writes_what_the_rules_give(
    installer, tmp_path, capsys, operation, anchor_type, name, content, anchor
):
    path = tmp_path / "page.txt"
    path.write_bytes(content)
    lines = read_back(path)
    getattr(installer, operation)(str(path), "K\n", anchor_type(anchor))
    assert capsys.readouterr().out == ""
    assert path.read_bytes() == written(reference_insert(lines, "K\n", anchor, COPIES[operation]))
    assert leftovers(tmp_path, "page.txt") == []


@pytest.mark.parametrize(
    "operation, expected",
    [
        ("add_code_after_line", ["A\n", "X", "K\n", "B\n", "C\n", "D\n"]),
        ("add_code_after_two_lines", ["A\n", "X\n", "B\n", "K\n", "B\n", "C\n", "D\n"]),
        ("add_code_after_three_lines", ["A\n", "X\n", "B\n", "C\n", "D\n", "K\n", "B\n", "C\n", "D\n"]),
    ],
)
def test_insertion_shapes_around_the_anchor(installer, tmp_path, operation, expected):
    path = tmp_path / "page.txt"
    path.write_text("A\nX\nB\nC\nD\n")
    getattr(installer, operation)(file_path=str(path), code_to_add="K\n", target_line="X")
    assert path.read_bytes() == written(expected)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(
    content=st.text(alphabet="ab\r\n X\u00e9", max_size=40),
    anchor=st.text(alphabet="abX\u00e9 ", max_size=3),
    operation=st.sampled_from(INSERTIONS),
    block=st.text(alphabet="k\n", max_size=4),
)
def test_insertion_agrees_with_the_plain_python_rules(installer, tmp_path, capsys, content, anchor, operation, block):
    path = tmp_path / "any.txt"
    path.write_bytes(content.encode())
    lines = read_back(path)
    getattr(installer, operation)(str(path), block, anchor)
    expected = reference_insert(lines, block, anchor, COPIES[operation])
    out = capsys.readouterr().out
    if expected is None:
        assert out == f"Target line '{anchor}' not found in file. Code not added.\n"
        assert path.read_bytes() == content.encode()
    else:
        assert out == ""
        assert path.read_bytes() == written(expected)


@pytest.mark.parametrize("operation", INSERTIONS)
@pytest.mark.parametrize("content, anchor", [(b"", ""), (b"", "X"), (b"a\r\nb\r\n", "  a"), (b"a\n", "A")])
def test_missing_anchor_is_reported_and_the_file_left_alone(installer, tmp_path, capsys, operation, content, anchor):
    path = tmp_path / "page.txt"
    path.write_bytes(content)
    getattr(installer, operation)(str(path), "K\n", anchor)
    assert capsys.readouterr().out == f"Target line '{anchor}' not found in file. Code not added.\n"
    assert path.read_bytes() == content


def expected_error_text(action):
    try:
        action()
    except Exception as error:
        return f"An error occurred: {error}\n"
    raise AssertionError("the action was expected to fail")


@pytest.mark.parametrize("operation", INSERTIONS)
def test_errors_become_one_line_and_leave_the_file_as_it_was(installer, tmp_path, capsys, operation):
    insert = getattr(installer, operation)
    missing = tmp_path / "missing.html"
    undecodable = tmp_path / "latin.html"
    undecodable.write_bytes(b"X caf\xe9\n")
    good = tmp_path / "page.html"
    good.write_bytes(b"A\r\nX\r\nB\r\n")
    cases = [
        (missing, "K\n", "X", lambda: open(missing).readlines()),
        (undecodable, "K\n", "X", lambda: open(undecodable).readlines()),
        (good, "K\n", 5, lambda: 5 in "A\n"),
        (good, 7, "X", lambda: open(os.devnull, "w").writelines(["A", 7])),
        # The encoder refuses a lone surrogate: the write fails part-way.
        (good, "K \ud800\n", "X", lambda: open(os.devnull, "w").writelines(["K \ud800\n"])),
    ]
    for path, block, anchor, action in cases:
        before = path.read_bytes() if path.exists() else None
        assert insert(str(path), block, anchor) is None
        assert capsys.readouterr().out == expected_error_text(action)
        assert (path.read_bytes() if path.exists() else None) == before
    assert leftovers(tmp_path, "latin.html", "page.html") == []


@pytest.mark.parametrize("operation", INSERTIONS)
@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
def test_errors_outside_exception_reach_the_caller(installer, tmp_path, monkeypatch, operation, error):
    def interrupted_open(*args):
        raise error

    monkeypatch.setattr(installer, "open", interrupted_open, raising=False)
    with pytest.raises(error):
        getattr(installer, operation)(str(tmp_path / "x"), "K\n", "X")


# ---------------------------------------------------------------- deletions

DELETION_CASES = [
    # (name, operation, lines, markers)
    ("div opened and closed on the start line", "html", ["a\n", '<div id="m"></div>\n', "b\n"], ["m"]),
    ("start line without tokens", "html", ['<option value="m">m</option>\n', "<div>\n"], ["m"]),
    ("more closing than opening", "js", ["a\n", "m }}\n", "b {\n"], ["m"]),
    (
        "nested divs",
        "html",
        ['<div class="m">\n', "  <div>\n", "  <div></div>\n", "  </div>\n", "</div>\n", "after\n"],
        ["m"],
    ),
    ("nested braces", "js", ["function m() {\n", "  if (a) {\n", "  }\n", "}\n", "next();\n"], ["m"]),
    (
        "marker inside an open block restarts the count",
        "html",
        ['<div id="m">\n', '<div id="m2"></div>\n', "outer still open\n", "</div>\n"],
        ["m"],
    ),
    ("tokens in strings and comments count", "js", ["m {\n", "  s = '}'; // {\n", "  }\n", "}\n", "kept\n"], ["m"]),
    (
        "longer tag names and upper case",
        "html",
        ["<div m>\n", "<divider>\n", "</DIV>\n", "</div>\n", "</div>\n", "kept\n"],
        ["m"],
    ),
    ("block open at the end of the file", "js", ["a\n", "m {\n", "b\n", "c"], ["m"]),
    ("no markers", "js", ["a {\n", "b }\n"], []),
    ("empty marker empties the file", "html", ["a\n", "<div>\n", "b"], [""]),
    ("markers tried in order, any one counts", "js", ["p {\n", "}\n", "q\n", "r\n"], ["x", "q", "p"]),
    ("last line without a break", "html", ["a\n", "<div m></div>"], ["m"]),
]
TOKENS = {"html": ("<div", "</div>"), "js": ("{", "}")}


class FreshIterable:
    """Markers that are not a list: iterated anew for every line."""

    def __init__(self, markers):
        self.markers = markers

    def __iter__(self):
        return iter(self.markers)


@pytest.mark.parametrize(
    "wrap",
    [list, tuple, FreshIterable, lambda ms: [Text(m) for m in ms]],
    ids=["list", "tuple", "iterable", "str-subclass"],
)
@pytest.mark.parametrize("name, kind, lines, markers", DELETION_CASES, ids=[c[0] for c in DELETION_CASES])
def test_deletion_removes_the_marked_blocks(installer, tmp_path, capsys, wrap, name, kind, lines, markers):
    path = tmp_path / "file.txt"
    path.write_bytes("".join(lines).replace("\n", "\r\n").encode())
    operation = getattr(installer, f"delete_blocks_from_{kind}_file")
    assert operation(file_path=str(path), start_markers=wrap(markers)) is None
    assert path.read_bytes() == written(reference_delete(lines, markers, *TOKENS[kind]))
    assert capsys.readouterr().out == ""
    assert leftovers(tmp_path, "file.txt") == []


def test_a_single_string_of_markers_is_taken_letter_by_letter(installer, tmp_path):
    path = tmp_path / "script.js"
    path.write_text("x\nalpha {\n}\nbeta\ny\n")
    installer.delete_blocks_from_js_file(str(path), "ab")
    assert path.read_text() == "x\ny\n"


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(
    lines=st.lists(st.text(alphabet="m{}<div/>", max_size=8).map(lambda s: s + "\n"), max_size=12),
    markers=st.lists(st.text(alphabet="mdv{", max_size=2), max_size=3),
    kind=st.sampled_from(["html", "js"]),
)
def test_deletion_agrees_with_the_plain_python_rules(installer, tmp_path, lines, markers, kind):
    path = tmp_path / "any.txt"
    path.write_text("".join(lines))
    getattr(installer, f"delete_blocks_from_{kind}_file")(str(path), markers)
    assert path.read_bytes() == written(reference_delete(lines, markers, *TOKENS[kind]))


@pytest.mark.parametrize("kind", ["html", "js"])
def test_deletion_errors_reach_the_caller(installer, tmp_path, capsys, kind):
    operation = getattr(installer, f"delete_blocks_from_{kind}_file")
    missing = tmp_path / "missing"
    with pytest.raises(FileNotFoundError):
        operation(str(missing), ["m"])
    assert not missing.exists()
    page = tmp_path / "page"
    page.write_bytes(b"a\r\nb\r\n")
    with pytest.raises(TypeError, match="requires string as left operand, not int"):
        operation(str(page), [1])
    with pytest.raises(UnicodeDecodeError):
        (tmp_path / "latin").write_bytes(b"caf\xe9\n")
        operation(str(tmp_path / "latin"), ["m"])
    assert page.read_bytes() == b"a\r\nb\r\n"
    assert capsys.readouterr().out == ""


# ---------------------------------------------------------------- the safe rewrite


def failing_replace(*args):
    raise OSError(28, "No space left on device")


@pytest.mark.parametrize(
    "call",
    [
        lambda m, p: m.add_code_after_line(p, "K\n", "X"),
        lambda m, p: m.add_code_after_three_lines(p, "K\n", "X"),
        lambda m, p: m.delete_blocks_from_html_file(p, ["X"]),
    ],
    ids=["after_line", "after_three_lines", "delete"],
)
def test_a_failed_replace_leaves_the_original_whole_and_no_temporary_file(
    installer, tmp_path, monkeypatch, capsys, call
):
    path = tmp_path / "index.html"
    original = b"A\r\nX\r\n<div>\r\nB\r\n"
    path.write_bytes(original)
    monkeypatch.setattr(os, "replace", failing_replace)
    try:
        call(installer, str(path))
    except OSError as error:  # the deletions let it go on
        assert "No space left on device" in str(error)
    else:
        assert capsys.readouterr().out == "An error occurred: [Errno 28] No space left on device\n"
    assert path.read_bytes() == original
    assert leftovers(tmp_path, "index.html") == []


def test_a_write_interrupted_part_way_leaves_the_original_whole(installer, tmp_path, monkeypatch):
    path = tmp_path / "scripts.js"
    original = b"X\nB\nC\nD\n"
    path.write_bytes(original)
    real_open = open

    class Interrupted:
        def __init__(self, file):
            self.file = file

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.file.close()

        def writelines(self, lines):
            self.file.write(lines[0])
            raise KeyboardInterrupt

    def opening(path_, mode="r", *args):
        file = real_open(path_, mode, *args)
        return Interrupted(file) if mode != "r" else file

    monkeypatch.setattr(installer, "open", opening, raising=False)
    with pytest.raises(KeyboardInterrupt):
        installer.add_code_after_three_lines(str(path), "K\n", "X")
    assert path.read_bytes() == original
    assert leftovers(tmp_path, "scripts.js") == []


def test_rewrite_keeps_permission_bits_and_symbolic_links(installer, tmp_path):
    target = tmp_path / "real.html"
    target.write_text("X\n")
    target.chmod(0o640)
    link = tmp_path / "index.html"
    link.symlink_to(target)
    installer.add_code_after_line(str(link), "K\n", "X")
    assert link.is_symlink() and target.read_text() == "XK\n"
    assert stat.S_IMODE(target.stat().st_mode) == 0o640


def test_a_read_only_file_is_refused_as_writing_in_place_would_be(installer, tmp_path, capsys, monkeypatch):
    path = tmp_path / "page.html"
    path.write_text("X\n")
    path.chmod(0o444)
    refuse_writes([path], monkeypatch)  # as the bits refuse a user they bind, root and Windows included
    installer.add_code_after_line(str(path), "K\n", "X")
    assert capsys.readouterr().out == f"An error occurred: [Errno 13] Permission denied: {str(path)!r}\n"
    assert path.read_text() == "X\n"
    assert leftovers(tmp_path, "page.html") == []


# ---------------------------------------------------------------- the install at import


def module_file():
    return importlib.util.find_spec("Add_strategy_Vantorel").origin


def host_copy(folder, html=True, js=True):
    folder.mkdir(parents=True, exist_ok=True)
    if html:
        shutil.copy(HOST_UI / "index.html", folder / "index.html")
    if js:
        shutil.copy(HOST_UI / "scripts.js", folder / "scripts.js")
    return folder


def expected_install(folder, installer):
    """The host files after one install, by the plain-Python rules."""
    code = {n: getattr(installer, f"code{n}") for n in range(1, 5)}
    html = read_back(folder / "index.html")
    html = reference_insert(html, code[1], ANCHORS[0], 0)
    html = reference_insert(html, code[2], ANCHORS[1], 1)
    js = read_back(folder / "scripts.js")
    js = reference_insert(js, code[3], ANCHORS[2], 0)
    js = reference_insert(js, code[4], ANCHORS[3], 3)
    return {"index.html": written(html), "scripts.js": written(js)}


def test_import_beside_the_host_files_patches_them_once(fresh_python, tmp_path, installer):
    # No sys._MEIPASS: the files beside the module's own file are patched.
    folder = host_copy(tmp_path / "app")
    shutil.copy(module_file(), folder)
    expected = expected_install(folder, installer)
    result = fresh_python(
        """
        import sys, os
        import Add_strategy_Vantorel as m
        print(m.base_path == os.path.dirname(os.path.abspath(m.__file__)), hasattr(sys, "_MEIPASS"))
        print([n for n in vars(m) if not n.startswith("__")])
        print(m.file_path_html == os.path.join(m.base_path, "index.html"),
              m.file_path_js == os.path.join(m.base_path, "scripts.js"))
        del sys.modules["Add_strategy_Vantorel"]
        import Add_strategy_Vantorel
    """,
        path=[folder],
        host=False,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "True False",
        str(
            ["os", "sys"]
            + INSERTIONS
            + [
                "delete_blocks_from_html_file",
                "delete_blocks_from_js_file",
                "code1",
                "code2",
                "code3",
                "code4",
                "base_path",
                "file_path_html",
                "file_path_js",
            ]
        ),
        "True True",
    ]
    for name, content in expected.items():
        assert (folder / name).read_bytes() == content, name


def test_installs_in_two_processes_give_the_files_of_one(fresh_python, tmp_path, installer):
    folder = host_copy(tmp_path / "bundle")
    expected = expected_install(folder, installer)
    for _ in range(2):
        result = fresh_python(f"import sys; sys._MEIPASS = {str(folder)!r}; import Add_strategy_Vantorel")
        assert (result.returncode, result.stdout, result.stderr) == (0, "", "")
        for name, content in expected.items():
            assert (folder / name).read_bytes() == content, name


def test_the_exported_insertions_still_insert_again(installer, tmp_path):
    folder = host_copy(tmp_path / "ui")
    expected = expected_install(folder, installer)
    (folder / "index.html").write_bytes(expected["index.html"])
    installer.add_code_after_line(str(folder / "index.html"), installer.code1, ANCHORS[0])
    assert (folder / "index.html").read_text().count('value="Vantorel"') == 2


@pytest.mark.parametrize(
    "html, js, lines",
    [
        (False, True, ["index.html"] * 2),
        (True, False, ["scripts.js"] * 2),
        (False, False, ["index.html"] * 2 + ["scripts.js"] * 2),
    ],
)
def test_a_missing_host_file_prints_two_errors_and_the_other_is_patched(
    fresh_python, tmp_path, installer, html, js, lines
):
    folder = host_copy(tmp_path / "bundle", html=html, js=js)
    reference = host_copy(tmp_path / "full")
    expected = expected_install(reference, installer)
    result = fresh_python(f"import sys; sys._MEIPASS = {str(folder)!r}; import Add_strategy_Vantorel")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "".join(
        f"An error occurred: [Errno 2] No such file or directory: {os.path.join(str(folder), name)!r}\n"
        for name in lines
    )
    for name in ("index.html", "scripts.js"):
        if (folder / name).exists():
            assert (folder / name).read_bytes() == expected[name]
        else:
            assert name in lines


def test_a_missing_anchor_is_reported_and_the_other_steps_still_run(fresh_python, tmp_path, installer):
    folder = host_copy(tmp_path / "bundle")
    page = folder / "index.html"
    page.write_text(page.read_text().replace(ANCHORS[0], ANCHORS[0].rstrip()))
    shortened = read_back(page)
    result = fresh_python(f"import sys; sys._MEIPASS = {str(folder)!r}; import Add_strategy_Vantorel")
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"Target line '{ANCHORS[0]}' not found in file. Code not added.\n"
    assert page.read_text().count('value="Vantorel"') == 0
    assert page.read_bytes() == written(reference_insert(shortened, installer.code2, ANCHORS[1], 1))
    assert "toggleVantorelOptions();" in (folder / "scripts.js").read_text()


def test_an_error_reading_meipass_fails_the_import_before_any_file_is_touched(fresh_python, tmp_path):
    folder = host_copy(tmp_path / "app")
    shutil.copy(module_file(), folder)
    before = {p.name: p.read_bytes() for p in folder.iterdir()}
    result = fresh_python(
        """
        import sys, types
        class Frozen(types.ModuleType):
            @property
            def _MEIPASS(self):
                raise PermissionError("bundle folder unreadable")
        sys.__class__ = Frozen
        try:
            import Add_strategy_Vantorel
        except PermissionError as error:
            print("import failed:", error)
    """,
        path=[folder],
        host=False,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "import failed: bundle folder unreadable\n"
    assert {p.name: p.read_bytes() for p in folder.iterdir()} == before
