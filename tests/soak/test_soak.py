"""The soak's short run, and the soak's checks shown to catch what they are for.

VANTOREL_SOAK_CASES (130) and VANTOREL_SOAK_SEED (33) change the short run; `soak.py --help` runs a long one.
"""

import os
import shutil
import signal
import sqlite3
from collections import Counter

import pytest
import soak

CASES = int(os.environ.get("VANTOREL_SOAK_CASES", "130"))
SEED = int(os.environ.get("VANTOREL_SOAK_SEED", "33"))


def test_the_short_soak_finds_no_fault_but_the_known_ones():
    workers = len(os.sched_getaffinity(0)) + 1
    result = soak.run(CASES, SEED, workers, progress=print)
    print(result.summary(verbose=True))
    assert not result.failing, result.summary()
    # The run did what it is for: each kind of fault, on some hundreds of sessions.
    kinds = Counter(outcome.case.kind for outcome in result.outcomes)
    assert set(kinds) == set(soak.KINDS), kinds
    assert sum(outcome.sessions for outcome in result.outcomes) >= 2 * CASES


@pytest.fixture(scope="module")
def played_folder(tmp_path_factory):
    """A data folder after one session that played and stored its run, and that session."""
    folder = tmp_path_factory.mktemp("soak-check") / "case"
    folder.mkdir()
    played = soak.play(soak.Session(["--seed", "7", "--base-unit", "5", "--no-live-stats"]), folder)
    assert played.status == 0, played.stderr
    return folder, played


def spoil_database(data):
    with sqlite3.connect(data / soak.DATABASE) as connection:
        connection.execute("DELETE FROM runs")
    connection.close()


def spoil_pages(data):
    path = data / soak.DATABASE
    content = bytearray(path.read_bytes())
    content[4096 : 4096 + 12] = b"\xff" * 12  # the header of the second page, a table's b-tree
    path.write_bytes(bytes(content))


def leave_temporary(data):
    (data / soak.FORM_FOLDER / ".form_data.txt.0123456789abcdef.tmp").write_bytes(b"{")


def cut_mail(data):
    mail = next((data / soak.FORM_FOLDER / "outbox").glob("*.eml"))
    mail.write_bytes(mail.read_bytes()[:40])


def stray_beside(data):
    (data.parent / ".session-check-1234").mkdir()


SPOILS = [
    (spoil_database, "said to be stored, is not in the database"),
    (spoil_pages, "the database"),
    (leave_temporary, "a temporary file is left: Zephalon_Roulette/.form_data.txt.0123456789abcdef.tmp"),
    (cut_mail, "a mail is not whole"),
    (stray_beside, "files beside the data folder: ['.session-check-1234']"),
]


@pytest.mark.parametrize(("spoil", "found"), SPOILS, ids=[spoil.__name__ for spoil, _ in SPOILS])
def test_the_folder_check_finds_what_a_fault_leaves(played_folder, tmp_path, spoil, found):
    source, played = played_folder
    folder = tmp_path / "case"
    shutil.copytree(source, folder)
    assert soak.Folder(folder).check(played, soak.Outcome(soak.make_case(0, 0))) == []
    spoil(folder / soak.DATA)
    problems = soak.Folder(folder).check(played, soak.Outcome(soak.make_case(0, 0)))
    assert any(found in problem for problem in problems), problems


def with_(played, **changes):
    return soak.Played(**{**played.__dict__, **changes})


def test_the_session_check_finds_a_wrong_status_a_traceback_and_a_cut_line(played_folder):
    _, played = played_folder
    assert soak.expected_status(played, refused_allowed=False) == []
    traceback = "Traceback (most recent call last):\n  File ...\nOSError: [Errno 28] No space left on device\n"
    term = soak.Session(played.session.options, fault="SIGTERM", delay=0.1)
    interrupted = "Interrupted by SIGTERM at spin 3: balance 990.00 EUR (started with 1000.00 EUR), ...\n"
    cases = [
        (with_(played, status=1), "exit status 1, not one of [0]"),
        (with_(played, status=2, stdout="", stderr="session.py: the session cannot start: x\n"), "not one of [0]"),
        (with_(played, stderr=traceback), "standard error shows 'Traceback (most recent call last):'"),
        (with_(played, stdout="Run record:\n"), "without the report's 'Database:' line"),
        (with_(played, session=term, status=143, stdout="Playing: ...\n"), "without the line of the stop"),
        (with_(played, session=term, status=-signal.SIGTERM, stdout=""), "exit status -15, not one of [0, 143]"),
        (with_(played, session=term, status=143, stdout="Storage: x" + interrupted), "a line is cut"),
        (with_(played, status=None), "did not end"),
    ]
    for spoilt, found in cases:
        problems = soak.expected_status(spoilt, refused_allowed=False)
        assert any(found in problem for problem in problems), (found, problems)
    # What the session documents for what was done to it passes.
    assert soak.expected_status(with_(played, session=term, status=143, stdout=interrupted), False) == []
    refused = with_(played, status=2, stdout="", stderr="session.py: the session cannot start: x\n")
    assert soak.expected_status(refused, refused_allowed=True) == []


def test_the_claims_are_read_from_the_report_and_the_line_of_the_stop(tmp_path):
    report = (
        "  result           Won\n  balance          1110.00 EUR\n"
        "Database: ./data/Zephalon_Roulette/kestrava_runs.sqlite3 (run 4; ./.venv/bin/python show_runs.py)\n"
    )
    found, lost = soak.claims(report, tmp_path)
    assert [(c.status, c.run_id, c.result, str(c.balance)) for c in found] == [("finished", 4, "Won", "1110.00")]
    stop = (
        "Interrupted by SIGHUP at spin 9: balance 990.00 EUR (started with 1000.00 EUR), 2 spins with a stake; "
        "the table's book could not be stored; it is kept in ./data/Zephalon_Roulette/unsaved-runs/run-1.json.\n"
    )
    found, lost = soak.claims(stop, tmp_path)
    assert [(c.status, c.kept_in) for c in found] == [
        ("interrupted", tmp_path / "./data/Zephalon_Roulette/unsaved-runs/run-1.json")
    ]
    nowhere = "Database: the record could not be stored there, nor kept in a file (see the warning above)\n"
    assert soak.claims(nowhere, tmp_path) == ([], 1)


def test_a_case_is_drawn_again_from_its_seed_and_number():
    first, again, other = soak.make_case(5, 17), soak.make_case(5, 17), soak.make_case(5, 18)
    assert first == again and first != other
    assert first.replay().endswith("--seed 5 --case 17")
