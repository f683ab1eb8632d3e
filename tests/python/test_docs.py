"""The examples of README.md and docs/*.md, run as written on the installed modules.

Two kinds of fenced block are run (docs/testing.md tells the convention):
- a ```python block written as doctest examples (lines starting with ">>> "), run by doctest;
- a ```console block right after the line "<!-- runs -->": each "$ " line is a shell command run in a
  fresh folder, and the other lines are what the commands print together, "..." standing for any text
  (within a line or for whole lines), as doctest's ELLIPSIS has it.
"""

import doctest
import os
import re
import shlex
import subprocess
import sys

import pytest
from conftest import HOST_DIR, ROOT, module_search_path

PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
MARKER = "<!-- runs -->"

# What a documented command starts with, and what runs it here: the interpreter under test in place
# of the venv the scripts make (the suite also runs on other interpreters and on sanitizer builds).
COMMANDS = {
    "./scripts/session.sh": [sys.executable, str(HOST_DIR / "session.py")],
    ".venv/bin/vantorel-odds": [sys.executable, "-m", "vantorel_odds"],
    ".venv/bin/python": [sys.executable],
}


def fenced_blocks(page):
    """(language, first line number, text, marked) of every fenced block of a page."""
    lines = page.read_text(encoding="utf-8").split("\n")
    blocks, index = [], 0
    while index < len(lines):
        line = lines[index]
        if line.startswith("```") and len(line) > 3:
            language, start = line[3:].strip(), index + 1
            end = lines.index("```", start)
            marked = index > 0 and lines[index - 1].strip() == MARKER
            blocks.append((language, start + 1, "\n".join(lines[start:end]) + "\n", marked))
            index = end
        index += 1
    return blocks


def cases(kind):
    found = []
    for page in PAGES:
        for language, line, text, marked in fenced_blocks(page):
            if kind == "python" and language == "python" and ">>> " in text:
                found.append(pytest.param(page, line, text, id=f"{page.name}:{line}"))
            if kind == "console" and marked:
                assert language == "console", f"{page.name}:{line}: {MARKER} marks a console block"
                found.append(pytest.param(page, line, text, id=f"{page.name}:{line}"))
    return found


def matches(expected, printed):
    """Whether the printed text is the expected one, '...' standing for any text (lines included)."""
    pattern = ".*?".join(re.escape(part) for part in expected.split("..."))
    return re.fullmatch(pattern, printed, re.DOTALL) is not None


def run_console(text, folder):
    """Runs the "$ " lines of a console block in `folder`; returns (expected text, printed text)."""
    expected, printed = [], []
    env = dict(os.environ, PYTHONPATH=module_search_path(), COLUMNS="160")
    env.pop("DISPLAY", None)  # the session's chart goes to a file, as in a log
    for line in text.splitlines():
        if not line.startswith("$ "):
            expected.append(line)
            continue
        words = shlex.split(line[2:])
        command = COMMANDS.get(words[0], [words[0]]) + words[1:]
        done = subprocess.run(
            command, cwd=folder, env=env, capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL
        )
        assert done.returncode == 0, f"{line} failed ({done.returncode}):\n{done.stdout}{done.stderr}"
        # the project's folder as the player sees it from there: "./"
        printed.append(done.stdout.replace(sys.executable, "./.venv/bin/python").replace(f"{ROOT}{os.sep}", "./"))
    return "\n".join(expected) + "\n", "".join(printed)


def the_tree():
    """The project's pages and pictures and its top folder's names, as they stand: a command must not change them."""
    return {
        "names": sorted(path.name for path in ROOT.iterdir()),
        "pages": {path.name: (path.stat().st_size, path.stat().st_mtime_ns) for path in [*PAGES, *ROOT.glob("docs/*")]},
    }


def documented_commands():
    """(page, command words) of every command of the pages' sh and console blocks, marked or not."""
    found = []
    for page in PAGES:
        for language, line, text, _ in fenced_blocks(page):
            if language == "sh":
                commands = text.replace("\\\n", " ").splitlines()
            elif language == "console":
                commands = [command[2:] for command in text.splitlines() if command.startswith("$ ")]
            else:
                continue
            for command in commands:
                words = shlex.split(command, comments=True)
                if words:
                    found.append((f"{page.name}:{line}", words))
    return found


@pytest.mark.parametrize(("page", "line", "text"), cases("python"))
def test_python_examples_give_what_the_docs_show(page, line, text):
    parser = doctest.DocTestParser()
    test = parser.get_doctest(text, {}, f"{page.name}:{line}", str(page), line - 1)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    report = []
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)


@pytest.mark.skipif(os.name == "nt", reason="the documented commands are Linux shell commands")
@pytest.mark.parametrize(("page", "line", "text"), cases("console"))
def test_marked_commands_print_what_the_docs_show(page, line, text, tmp_path):
    before = the_tree()
    expected, printed = run_console(text, tmp_path)
    assert matches(expected, printed), f"{page.name}:{line} prints:\n{printed}\nthe page shows:\n{expected}"
    assert the_tree() == before, f"{page.name}:{line} changed the project's files"


def test_documented_commands_write_their_files_where_they_are_started():
    """A page's command that writes a file names it in the current folder, never over a file of the tree."""
    outputs = []
    for where, words in documented_commands():
        for option, value in zip(words, words[1:]):
            if option in ("--plot", "--data-dir"):
                outputs.append((where, option, value))
                assert os.sep not in value and "/" not in value, f"{where}: {option} {value} writes into a folder"
    assert any(option == "--plot" for _, option, _ in outputs)


def test_the_runnable_set_is_not_empty():
    """A marker or a language tag mistyped would silently leave the pages untested."""
    assert cases("python") and cases("console")


@pytest.mark.skipif(os.name == "nt", reason="the session's closing line names a POSIX command")
def test_the_sessions_closing_line_names_a_command_that_works(tmp_path):
    """The command the session prints for its stored runs runs as printed, from where the session ran."""
    session = subprocess.run(
        [sys.executable, str(HOST_DIR / "session.py"), "--seed", "7", "--no-live-stats"],
        cwd=tmp_path,
        env=dict(os.environ, PYTHONPATH=module_search_path()),
        capture_output=True,
        text=True,
        timeout=300,
        stdin=subprocess.DEVNULL,
    )
    assert session.returncode == 0, session.stdout + session.stderr
    closing = next(line for line in session.stdout.splitlines() if line.startswith("Database:"))
    command = re.search(r"; (.+) lists the stored runs\)$", closing).group(1)
    listed = subprocess.run(
        shlex.split(command), cwd=tmp_path, env=os.environ, capture_output=True, text=True, timeout=120
    )
    assert listed.returncode == 0, listed.stdout + listed.stderr
    assert re.search(r"\b1\b.*1110\.00.*Won.*finished", listed.stdout), listed.stdout


def test_pages_link_to_files_that_exist():
    """Every relative link and image of the pages names a file of the tree."""
    for page in PAGES:
        for target in re.findall(r"\]\(([^)\s]+)\)", page.read_text(encoding="utf-8")):
            path = target.split("#")[0]
            if "://" not in target and path:
                assert (page.parent / path).exists(), f"{page.name} links to a missing {target}"


def test_matches_treats_dots_as_any_text():
    assert matches("a ... b\n...\nend\n", "a xyz b\nline\nline\nend\n")
    assert not matches("a ... b\n", "a xyz c\n")
    assert not matches("exact\n", "exact\nmore\n")


@pytest.mark.parametrize("folder", ["pyapi", "strategy", "installer", "odds"])
def test_every_source_of_the_modules_says_first_what_it_is_for(folder):
    """A reader opening a file sees at once what it is for: a comment before the first line of code."""
    silent = [
        path.relative_to(ROOT).as_posix()
        for path in sorted((ROOT / "src" / folder).glob("*.[ch]pp"))
        if not path.read_text(encoding="utf-8").startswith("// ")
    ]
    assert silent == []
