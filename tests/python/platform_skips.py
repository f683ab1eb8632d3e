"""The tests whose expectations belong to Linux, and why each one cannot run
on Windows (scripts/windows.sh runs the suite in the official Windows CPython).

What these tests check is still checked on Windows where it applies: the
Windows texts, the cp1252 default encoding and the Windows paths of the form
and the installer are the subject of test_windows.py.
"""

import fnmatch
import sys

import pytest

LINUX_TEXTS = (
    "the expected texts are Linux's: errno texts ([Errno 21] Is a directory; Windows gives "
    "[WinError ...] texts) and UTF-8 as the default encoding (Windows: cp1252); "
    "test_windows.py checks what Windows gives"
)
UTF8_DEFAULT = (
    "the cases write UTF-8 bytes and expect the module to read them as UTF-8, the default "
    "encoding on Linux; on Windows the default is cp1252 (test_windows.py)"
)
SIGALRM = (
    "interrupts a call that runs no Python code with signal.setitimer/SIGALRM, which Windows "
    "does not have; a thread cannot step in either, since the call holds the GIL throughout"
)
POSIX_FILES = "symbolic links need a privilege on Windows and permission bits are POSIX's"
DISPLAY = "starts Xvfb, a Linux X server"

WINDOWS_SKIPS = [
    ("test_bad_input.py::test_strategy_bad_input[read_data_from_file: missing file]", LINUX_TEXTS),
    ("test_bad_input.py::test_strategy_bad_input[read_data_from_file: a folder, not a file]", LINUX_TEXTS),
    ("test_bad_input.py::test_strategy_bad_input[read_data_from_file: text that is not UTF-8]", LINUX_TEXTS),
    ("test_bad_input.py::test_fresh_run_bad_form[form file missing]", LINUX_TEXTS),
    ("test_bad_input.py::test_insertion_bad_input_prints_one_line_and_keeps_the_file[missing file-*]", LINUX_TEXTS),
    (
        "test_bad_input.py::test_insertion_bad_input_prints_one_line_and_keeps_the_file[a folder, not a file-*]",
        LINUX_TEXTS,
    ),
    (
        "test_bad_input.py::test_insertion_bad_input_prints_one_line_and_keeps_the_file[text that is not UTF-8-*]",
        LINUX_TEXTS,
    ),
    (
        "test_bad_input.py::test_insertion_bad_input_prints_one_line_and_keeps_the_file[block that cannot be written-*]",
        LINUX_TEXTS,
    ),
    ("test_bad_input.py::test_deletion_bad_input_raises_and_keeps_the_file[missing file-*]", LINUX_TEXTS),
    ("test_bad_input.py::test_deletion_bad_input_raises_and_keeps_the_file[a folder, not a file-*]", LINUX_TEXTS),
    ("test_bad_input.py::test_deletion_bad_input_raises_and_keeps_the_file[text that is not UTF-8-*]", LINUX_TEXTS),
    ("test_installer.py::test_insertion_writes_what_the_rules_give[text beyond ASCII-*]", UTF8_DEFAULT),
    ("test_installer.py::test_insertion_agrees_with_the_plain_python_rules", UTF8_DEFAULT),
    ("test_installer.py::test_errors_become_one_line_and_leave_the_file_as_it_was[*]", LINUX_TEXTS),
    ("test_installer.py::test_deletion_errors_reach_the_caller[*]", UTF8_DEFAULT),
    ("test_installer.py::test_rewrite_keeps_permission_bits_and_symbolic_links", POSIX_FILES),
    ("test_text_properties.py::test_insertion_matches_the_plain_version", UTF8_DEFAULT),
    ("test_text_properties.py::test_block_deletion_matches_the_plain_version", UTF8_DEFAULT),
    ("test_live_run.py::test_an_interrupt_ends_a_wait_that_runs_no_python_code", SIGALRM),
    ("test_observation.py::test_an_interrupt_ends_a_wait_that_runs_no_python_code", SIGALRM),
    ("test_simulation.py::test_long_call_is_interruptible_and_leaves_the_drawn_state[*]", SIGALRM),
    ("test_live_graph.py::test_with_a_display_the_window_draws_the_balance_and_the_stake", DISPLAY),
]


def pytest_collection_modifyitems(config, items):
    if sys.platform != "win32":
        return
    for item in items:
        # Node ids name the file by its path; match on "file.py::test[params]"
        # (the parameters may hold a slash of their own).
        path, _, test = item.nodeid.partition("::")
        name = path.replace("\\", "/").rsplit("/", 1)[-1] + "::" + test
        for pattern, reason in WINDOWS_SKIPS:
            if fnmatch.fnmatchcase(name, pattern.replace("[", "[[]").replace("[[]*]", "[[]*")):
                item.add_marker(pytest.mark.skip(reason=f"Windows: {reason}"))
                break
