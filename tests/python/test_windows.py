"""What Windows changes for the modules, checked in the official Windows CPython
(scripts/windows.sh runs the suite there under Wine): the default text
encoding is cp1252, paths use backslashes and drive letters, OS errors carry
Windows' own texts, and the host is a frozen application with sys._MEIPASS.

The expectations are taken from plain Python on the same interpreter, so that
the modules are held to what the same code written in Python gives there.
"""

import json
import locale
import os
import shutil
import sys
from pathlib import Path

import pytest

import Vantorel

pytestmark = pytest.mark.skipif(
    sys.platform != "win32", reason="Windows behaviour: scripts/windows.sh runs it in the official Windows CPython"
)

HOST_UI = Path(__file__).resolve().parents[2] / "host" / "ui"
# A line of the host's own page in its encoding; cp1252 has é and the en dash.
CP1252_LINE = "<!-- Réglages – été -->\n"
# "Ə" in UTF-8 is C6 8F; 0x8F is one of the five bytes cp1252 leaves undefined.
UTF8_LINE = "<!-- Ə -->\n"


def test_the_interpreter_is_the_official_windows_build():
    assert sys.platform == "win32" and sys.version_info[:2] == (3, 12)
    assert "MSC" in sys.version
    assert locale.getpreferredencoding(False) == "cp1252"
    assert Vantorel.__file__.endswith(".cp312-win_amd64.pyd")


def plain_read_data_from_file(file_path):
    """The form reader as Python code: os.stat, then open(file_path, 'r') and json.load."""
    if os.stat(file_path).st_size == 0:
        return None
    with open(file_path, "r") as file:
        return json.load(file)


def outcome(function, *args):
    try:
        return "value", function(*args)
    except Exception as error:
        return type(error), str(error)


@pytest.mark.parametrize(
    "content",
    [
        json.dumps({"Vantorel_input": "(1,2)", "note": "réglages – été"}, ensure_ascii=False).encode("cp1252"),
        json.dumps({"Vantorel_input": "(1,2)", "note": "Ə"}, ensure_ascii=False).encode("utf-8"),
        None,  # the path names a folder: its st_size is 0 on Windows, so the reader answers None
        False,  # no file at all
    ],
    ids=["cp1252 text", "UTF-8 byte cp1252 cannot decode", "a folder", "missing file"],
)
def test_form_reader_gives_what_python_gives_on_windows(tmp_path, content):
    path = tmp_path / "form_data.txt"
    if content is None:
        path.mkdir()
    elif content is not False:
        path.write_bytes(content)
    assert outcome(Vantorel.read_data_from_file, str(path)) == outcome(plain_read_data_from_file, str(path))


def test_fresh_run_takes_the_form_from_appdata_and_empties_it(fresh_python, tmp_path):
    appdata = tmp_path / "Roaming"
    form = appdata / "Zephalon_Roulette" / "form_data.txt"
    form.parent.mkdir(parents=True)
    form.write_bytes(
        json.dumps({"Vantorel_input": "(5,8)", "wait_vantorel": "0", "note": "réglé"}, ensure_ascii=False).encode(
            "cp1252"
        )
    )
    # A run that stops at once (goal 0), at a host that answers every operation.
    completed = fresh_python(
        r"""
        import os, Vantorel
        import quiet_host
        seen = []
        real_join = os.path.join
        class OsPath:
            def __getattr__(self, name):
                return getattr(os.path, name)
            def join(self, *parts):
                seen.append(real_join(*parts))
                return real_join(*parts)
        class Os:
            path = OsPath()
            def __getattr__(self, name):
                return getattr(os, name)
        Vantorel.os = Os()
        Vantorel.Kestrava = quiet_host.host()
        Vantorel.Vantorel_Strategy("c", "t", "EUR", 1, 1000, 0, 100, 0, "to", "v", False)
        print(seen[:2])
    """,
        path=[Path(__file__).parent],
        env={"APPDATA": str(appdata)},
    )
    assert completed.returncode == 0, completed.stderr
    folder = str(appdata) + "\\Zephalon_Roulette"
    assert completed.stdout.strip() == str([folder, folder + "\\form_data.txt"])
    assert form.read_bytes() == b""


def host_folder(folder, first_line):
    """The sample host page and script, the page starting with `first_line` (bytes)."""
    folder.mkdir(parents=True)
    (folder / "index.html").write_bytes(first_line + (HOST_UI / "index.html").read_bytes())
    shutil.copy(HOST_UI / "scripts.js", folder / "scripts.js")
    return folder


def install_into_meipass(fresh_python, folder):
    return fresh_python(f"import sys; sys._MEIPASS = {str(folder)!r}; import Add_strategy_Vantorel")


def test_install_keeps_a_cp1252_page_in_cp1252(fresh_python, tmp_path):
    plain = host_folder(tmp_path / "plain", b"")
    local = host_folder(tmp_path / "local", CP1252_LINE.encode("cp1252"))
    for folder in (plain, local):
        completed = install_into_meipass(fresh_python, folder)
        assert (completed.returncode, completed.stdout, completed.stderr) == (0, "", "")
    # The page's own line is written back in its encoding, line break as Windows writes it.
    first_line = CP1252_LINE.replace("\n", os.linesep).encode("cp1252")
    assert (local / "index.html").read_bytes() == first_line + (plain / "index.html").read_bytes()
    assert (local / "scripts.js").read_bytes() == (plain / "scripts.js").read_bytes()
    assert (plain / "index.html").read_bytes() != (HOST_UI / "index.html").read_bytes()


def test_install_reports_a_utf8_page_cp1252_cannot_read_and_leaves_it_whole(fresh_python, tmp_path):
    folder = host_folder(tmp_path / "bundle", UTF8_LINE.encode("utf-8"))
    page_before = (folder / "index.html").read_bytes()
    try:
        with open(folder / "index.html") as file:
            file.read()
    except UnicodeDecodeError as error:
        decode_error = f"An error occurred: {error}"
    else:
        pytest.fail("cp1252 read the UTF-8 page")
    completed = install_into_meipass(fresh_python, folder)
    assert completed.returncode == 0, completed.stderr
    # Steps 4.1 and 4.2 read the page; the script is still patched.
    assert completed.stdout.splitlines() == [decode_error, decode_error]
    assert "'charmap' codec can't decode byte 0x8f" in decode_error
    assert (folder / "index.html").read_bytes() == page_before
    assert "toggleVantorelOptions();" in (folder / "scripts.js").read_text()
    # No temporary copy is left; the install's lock file stays, as on Linux.
    assert sorted(p.name for p in folder.iterdir()) == [".Vantorel-install.lock", "index.html", "scripts.js"]


def test_install_next_to_the_module_uses_its_windows_folder(fresh_python, tmp_path, installer):
    folder = host_folder(tmp_path / "app", CP1252_LINE.encode("cp1252"))
    shutil.copy(installer.__file__, folder)
    completed = fresh_python(
        """
        import os, sys
        import Add_strategy_Vantorel as m
        print(m.base_path, hasattr(sys, "_MEIPASS"))
        print(m.file_path_html)
    """,
        path=[folder],
        host=False,
    )
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.splitlines() == [f"{folder} False", f"{folder}\\index.html"]
    assert (folder / "index.html").read_bytes().startswith(CP1252_LINE.replace("\n", "\r\n").encode("cp1252"))
    assert b'<option value="Vantorel">Vantorel</option>' in (folder / "index.html").read_bytes()
