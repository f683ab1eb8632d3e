"""The installer's file safety: every path open() takes, files that must not be
replaced (devices, FIFOs, hard links, files of another owner), the temporary
copy's name, bits and owner, the fall-back to writing in place, the removal of
a crashed writer's leftovers, and installs that run at the same time."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
from pathlib import Path

import pytest
from conftest import module_search_path
from reference_text import OPERATIONS as PLAIN

HOST_UI = Path(__file__).resolve().parents[2] / "host" / "ui"
POSIX = os.name == "posix"
ROOT = POSIX and os.geteuid() == 0
CONTENT = b"A\nX\n<div m>\n{ m\n}\n</div>\nB\nC\nD\n"
# (operation, arguments after the path)
CALLS = [
    ("add_code_after_line", ("K\n", "X")),
    ("add_code_after_two_lines", ("K\n", "X")),
    ("add_code_after_three_lines", ("K\n", "X")),
    ("delete_blocks_from_html_file", (["m"],)),
    ("delete_blocks_from_js_file", (["m"],)),
]
CALL_IDS = [c[0] for c in CALLS]
# CONTENT after add_code_after_line(path, "K\n", "X"), as a text-mode write puts it on disk.
INSERTED = CONTENT.replace(b"X\n", b"XK\n", 1).replace(b"\n", os.linesep.encode())


class PathLike:
    """An os.PathLike that is not a pathlib path: __fspath__ gives str or bytes."""

    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value


def outcome(operation, path, arguments, capsys):
    """What a call gives: (printed text, exception type and text or None)."""
    try:
        operation(path, *arguments)
        error = None
    except Exception as raised:  # the deletions raise, the insertions print
        error = (type(raised), str(raised))
    return capsys.readouterr().out, error


def own_temporaries(folder):
    return [name for name in os.listdir(folder) if name.endswith(".tmp")]


# ---------------------------------------------------------------- every path open() takes

PATH_KINDS = {
    "str": lambda p: str(p),
    "bytes": lambda p: os.fsencode(str(p)),
    "pathlib": lambda p: Path(p),
    "PathLike giving str": lambda p: PathLike(str(p)),
    "PathLike giving bytes": lambda p: PathLike(os.fsencode(str(p))),
    "short bytes name": lambda p: os.fsencode(os.path.relpath(p)),
}


@pytest.mark.parametrize("kind", PATH_KINDS, ids=list(PATH_KINDS))
@pytest.mark.parametrize("name, arguments", CALLS, ids=CALL_IDS)
def test_every_path_open_takes_gives_what_plain_python_gives(
    installer, tmp_path, monkeypatch, capsys, kind, name, arguments
):
    # The names built beside a bytes path used to be read as str: a crash.
    monkeypatch.chdir(tmp_path)
    ours, plain = tmp_path / "ours", tmp_path / "plain"
    for path in (ours, plain):
        path.write_bytes(CONTENT)
    expected = outcome(PLAIN[name], PATH_KINDS[kind](plain), arguments, capsys)
    assert outcome(getattr(installer, name), PATH_KINDS[kind](ours), arguments, capsys) == expected
    assert ours.read_bytes() == plain.read_bytes() != CONTENT
    assert own_temporaries(tmp_path) == []


BAD_PATHS = {
    "float": 1.5,
    "None": None,
    "list": ["index.html"],
    "PathLike giving an int": PathLike(3),
    "str with a NUL": "in\0dex.html",
    "bytes with a NUL": b"in\0dex.html",
}


@pytest.mark.parametrize("kind", BAD_PATHS, ids=list(BAD_PATHS))
@pytest.mark.parametrize("name, arguments", CALLS, ids=CALL_IDS)
def test_a_path_open_refuses_gets_the_error_of_open(installer, tmp_path, monkeypatch, capsys, kind, name, arguments):
    monkeypatch.chdir(tmp_path)
    expected = outcome(PLAIN[name], BAD_PATHS[kind], arguments, capsys)
    assert expected != ("", None)
    assert outcome(getattr(installer, name), BAD_PATHS[kind], arguments, capsys) == expected
    assert os.listdir(tmp_path) == []


# ---------------------------------------------------------------- what is written in place


def written_through(fifo, operation, arguments, content):
    """Runs the operation on a FIFO fed with `content`; returns what it wrote."""
    received = []

    def feed():
        with open(fifo, "wb") as pipe:
            pipe.write(content)

    def drain():
        with open(fifo, "rb") as pipe:
            received.append(pipe.read())

    # Daemons: a wrong rewrite leaves one of them waiting on the FIFO for ever.
    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    drainer = threading.Thread(target=drain, daemon=True)
    # The operation opens the FIFO to read it (the feeder's writes), then to
    # write (the drainer reads); both sides wait for each other.
    timer = threading.Timer(0.3, drainer.start)
    timer.start()
    operation(str(fifo), *arguments)
    feeder.join(10)
    timer.join()
    drainer.join(10)
    return received[0] if received else None


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="FIFOs are POSIX")
@pytest.mark.parametrize("through_link", [False, True], ids=["fifo", "link to a fifo"])
@pytest.mark.parametrize("name, arguments", [CALLS[0], CALLS[4]], ids=[CALL_IDS[0], CALL_IDS[4]])
def test_a_fifo_stays_a_fifo_and_gets_the_text(installer, tmp_path, capsys, through_link, name, arguments):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    path = fifo
    if through_link:
        path = tmp_path / "index.html"
        path.symlink_to(fifo)
    got = written_through(path, getattr(installer, name), arguments, CONTENT)
    plain = tmp_path / "plain"
    plain.write_bytes(CONTENT)
    PLAIN[name](str(plain), *arguments)
    assert got == plain.read_bytes()
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    assert through_link == os.path.islink(path)
    assert capsys.readouterr().out == ""
    assert own_temporaries(tmp_path) == []


@pytest.mark.skipif(not ROOT, reason="making a device needs root")
@pytest.mark.parametrize("through_link", [False, True], ids=["device", "link to a device"])
def test_a_device_stays_a_device(installer, tmp_path, through_link):
    # A private stand-in for /dev/null: as root the replace used to put an
    # ordinary file in the place of the system's device.
    device = tmp_path / "null"
    try:
        os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        with open(device, "w") as probe:
            probe.write("")
    except OSError as error:
        pytest.skip(f"no devices here: {error}")
    path = device
    if through_link:
        path = tmp_path / "scripts.js"
        path.symlink_to(device)
    installer.delete_blocks_from_js_file(str(path), [])
    assert stat.S_ISCHR(os.lstat(device).st_mode)
    assert os.lstat(device).st_rdev == os.makedev(1, 3)
    assert own_temporaries(tmp_path) == []


@pytest.mark.skipif(not hasattr(os, "link"), reason="no hard links")
@pytest.mark.parametrize("name, arguments", CALLS, ids=CALL_IDS)
def test_hard_links_stay_joined(installer, tmp_path, capsys, name, arguments):
    path = tmp_path / "index.html"
    path.write_bytes(CONTENT)
    other = tmp_path / "backup.html"
    os.link(path, other)
    getattr(installer, name)(str(path), *arguments)
    assert os.path.samefile(path, other)
    assert other.read_bytes() == path.read_bytes() != CONTENT
    assert own_temporaries(tmp_path) == []


def test_no_temporary_file_possible_means_writing_in_place(installer, tmp_path, monkeypatch, capsys):
    path = tmp_path / "index.html"
    path.write_bytes(CONTENT)
    real_open = os.open

    def no_new_files(file, flags, *args, **kwargs):
        if flags & os.O_CREAT:
            raise PermissionError(13, "Permission denied", file)
        return real_open(file, flags, *args, **kwargs)

    monkeypatch.setattr(os, "open", no_new_files)
    installer.add_code_after_line(str(path), "K\n", "X")
    assert capsys.readouterr().out == ""
    assert path.read_bytes() == INSERTED
    assert own_temporaries(tmp_path) == []


def as_other_user(code, folder):
    """Runs `code` in a fresh interpreter that, after importing the installer,
    continues as the user 'nobody' (when the tests run as root; else as this user)."""
    drop = "import os\nos.setgroups([]); os.setgid(65534); os.setuid(65534)\n" if ROOT else ""
    env = dict(os.environ, PYTHONPATH=module_search_path(host=False), PYTHONDONTWRITEBYTECODE="1")
    prologue = "import sys\nsys._MEIPASS = 'no-ui-here'\nimport Add_strategy_Vantorel as m\n" + drop
    return subprocess.run(
        [sys.executable, "-c", prologue + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=env,
        cwd=folder,
        timeout=60,
    )


@pytest.fixture
def shared_folder():
    """A folder outside the private test folders, so that 'nobody' can reach it."""
    folder = Path(tempfile.mkdtemp(prefix="vantorel-safety-"))
    folder.chmod(0o755)
    yield folder
    folder.chmod(0o755)
    for child in folder.iterdir():
        if child.is_dir():
            child.chmod(0o755)
    shutil.rmtree(folder)


@pytest.mark.skipif(not POSIX, reason="POSIX permissions")
def test_a_writable_file_in_a_folder_closed_to_new_files_is_written(installer, shared_folder):
    # Used to fail with a permission error on the temporary file.
    ui = shared_folder / "ui"
    ui.mkdir()
    page = ui / "index.html"
    page.write_bytes(CONTENT)
    page.chmod(0o666)
    ui.chmod(0o555)
    if os.access(ui, os.W_OK) and not ROOT:
        pytest.skip("this user can write to any folder")
    result = as_other_user(
        """
        print("imported")
        m.add_code_after_line("ui/index.html", "K\\n", "X")
    """,
        shared_folder,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.endswith("imported\n"), result.stdout
    assert page.read_bytes() == INSERTED
    assert sorted(os.listdir(ui)) == ["index.html"]


@pytest.mark.skipif(not ROOT, reason="giving a file to another user needs root")
@pytest.mark.parametrize("writer", ["owner", "root"])
def test_the_file_keeps_its_owner_and_group(installer, shared_folder, writer):
    page = shared_folder / "index.html"
    page.write_bytes(CONTENT)
    page.chmod(0o664)
    os.chown(page, 65534, 65534)
    if writer == "root":
        installer.add_code_after_line(str(page), "K\n", "X")
    else:
        result = as_other_user(
            f"""
            m.add_code_after_line({str(page)!r}, "K\\n", "X")
        """,
            shared_folder,
        )
        assert result.returncode == 0, result.stderr
    status = os.stat(page)
    assert (status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)) == (65534, 65534, 0o664)
    assert page.read_bytes() == INSERTED


@pytest.mark.skipif(not POSIX, reason="POSIX permission bits")
@pytest.mark.parametrize("bits", [0o600, 0o640, 0o755])
def test_the_new_text_is_never_readable_by_more_users_than_the_old(installer, tmp_path, monkeypatch, bits):
    # The copy used to be created with the usual bits (0o644) and narrowed at the end.
    path = tmp_path / "index.html"
    path.write_bytes(CONTENT)
    path.chmod(bits)
    real_open = open
    seen = []

    def watching(file, mode="r", *args, **kwargs):
        opened = real_open(file, mode, *args, **kwargs)
        if mode != "r":
            seen.append(stat.S_IMODE(os.fstat(opened.fileno()).st_mode))
        return opened

    monkeypatch.setattr(installer, "open", watching, raising=False)
    installer.add_code_after_line(str(path), "K\n", "X")
    assert seen and all(mode & ~bits == 0 for mode in seen), [oct(m) for m in seen]
    assert stat.S_IMODE(path.stat().st_mode) == bits
    assert path.read_bytes() == INSERTED


@pytest.mark.parametrize("length", [200, 255])
def test_a_long_file_name_still_gets_its_text(installer, tmp_path, capsys, length):
    # The temporary name used to be the file's own name and more: "File name too long".
    path = tmp_path / ("i" * (length - 5) + ".html")
    path.write_bytes(CONTENT)
    installer.add_code_after_line(str(path), "K\n", "X")
    assert capsys.readouterr().out == ""
    assert path.read_bytes() == INSERTED
    assert own_temporaries(tmp_path) == []


# ---------------------------------------------------------------- the install at import


def host_copy(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in ("index.html", "scripts.js"):
        shutil.copy(HOST_UI / name, folder / name)
    return folder


def install_in(folder, fresh_python):
    result = fresh_python(f"import sys; sys._MEIPASS = {str(folder)!r}; import Add_strategy_Vantorel")
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


def test_a_crashed_writers_leftovers_are_removed_by_the_next_install(fresh_python, tmp_path):
    folder = host_copy(tmp_path / "ui")
    hour_and_more = time.time() - 3700
    stale = [".Vantorel-0123456789abcdef.tmp", ".index.html.5e1f.3.tmp", ".scripts.js.ffffffffffffffff.12.tmp"]
    kept = [
        ".Vantorel-fedcba9876543210.tmp",  # ours, but fresh: a writer may still be at work
        ".Vantorel-0000000000ABCDEF.tmp",  # not our pattern (upper case)
        ".Vantorel-01234.tmp",
        ".index.html.tmp",
        ".other.html.5e1f.3.tmp",
        "notes.tmp",
    ]
    for name in stale + kept:
        (folder / name).write_text("half a page")
    for name in stale + kept[1:]:
        os.utime(folder / name, (hour_and_more, hour_and_more))
    # Not a regular file, though named like ours: left alone.
    (folder / ".Vantorel-aaaaaaaaaaaaaaaa.tmp").mkdir()
    os.utime(folder / ".Vantorel-aaaaaaaaaaaaaaaa.tmp", (hour_and_more, hour_and_more))
    kept.append(".Vantorel-aaaaaaaaaaaaaaaa.tmp")
    install_in(folder, fresh_python)
    left = set(os.listdir(folder))
    assert not left & set(stale)
    assert set(kept) <= left


def padded_host_copy(folder):
    """The sample UI with 50000 lines of comments at the end of each file: each
    install takes long enough that installs started together overlap."""
    host_copy(folder)
    for name, comment in (("index.html", "<!-- padding -->\n"), ("scripts.js", "// padding\n")):
        with open(folder / name, "a") as file:
            file.write(comment * 50000)
    return folder


def test_installs_started_at_once_give_the_files_of_one(fresh_python, tmp_path, installer):
    # Twelve processes import the module against one copy of the UI at the same
    # moment; without a lock every such trial got blocks twice.
    reference = padded_host_copy(tmp_path / "reference")
    install_in(reference, fresh_python)
    expected = {name: (reference / name).read_bytes() for name in ("index.html", "scripts.js")}
    env = dict(os.environ, PYTHONPATH=module_search_path(), PYTHONDONTWRITEBYTECODE="1")
    for trial in range(2):
        folder = padded_host_copy(tmp_path / f"ui{trial}")
        start = tmp_path / f"start{trial}"
        code = textwrap.dedent(f"""
            import os, sys, time
            sys._MEIPASS = {str(folder)!r}
            while not os.path.exists({str(start)!r}):
                time.sleep(0.001)
            import Add_strategy_Vantorel
        """)
        children = [
            subprocess.Popen(
                [sys.executable, "-c", code], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
            )
            for _ in range(12)
        ]
        time.sleep(0.3)
        start.write_text("")
        results = [child.communicate(timeout=120) + (child.returncode,) for child in children]
        assert results == [("", "", 0)] * 12
        for name, content in expected.items():
            assert (folder / name).read_bytes() == content, (trial, name)
        assert sorted(os.listdir(folder)) == [".Vantorel-install.lock", "index.html", "scripts.js"], trial
