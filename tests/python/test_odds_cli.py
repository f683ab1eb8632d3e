"""The command line vantorel-odds and the session's display of the exact odds."""

import contextlib
import errno
import json
import os
import signal
import subprocess
import sys
import threading
from argparse import Namespace
from decimal import Decimal
from pathlib import Path

import pytest
import session
import session_odds
import session_options as session_rules
from conftest import module_search_path
from read_only import refuse_writes

from vantorel_odds import _solver, cli, frontier_cli, live_odds, options, parse_splits, planning_odds
from vantorel_odds.cli import best_line, duration, main
from vantorel_odds.estimate import binomial_interval


def run_command(*arguments):
    """python -m vantorel_odds in a child interpreter that finds the package where this one does."""
    env = dict(os.environ, PYTHONPATH=module_search_path())
    return subprocess.run(
        [sys.executable, "-m", "vantorel_odds", *arguments], capture_output=True, text=True, timeout=120, env=env
    )


def test_json_gives_each_chips_exact_odds_and_the_estimates_interval():
    completed = run_command(
        "--balance",
        "100",
        "--goal",
        "10",
        "--max-loss",
        "50",
        "--chips",
        "0.5,1,5",
        "--wait",
        "2",
        "--seconds-per-spin",
        "20",
        "--json",
    )
    assert completed.returncode == 0, completed.stderr
    report = json.loads(completed.stdout)
    assert [row["base_unit"] for row in report["chips"]] == [0.5, 1, 5]
    one = report["chips"][1]
    live = live_odds(1, 100, 10, 50, split_limit=200, wait=2)
    assert one["live"]["outcomes"]["Won"] == live.outcomes["Won"]
    assert one["live"]["expected_seconds"] == pytest.approx(20 * live.expected_spins)
    planning = planning_odds(1, 100, 10, 50)
    assert one["planning"]["outcomes"]["yes"] == planning.success
    assert one["planning"]["outcomes"]["None"] == 0.0
    assert one["estimate"]["source"] == "binomial"
    assert one["estimate"]["low"] < 100 * planning.success < one["estimate"]["high"]


def test_table_names_every_chip_and_what_is_out_of_reach():
    completed = run_command("--chips", "0.1,5", "--state-budget", "10000")
    assert completed.returncode == 0, completed.stderr
    lines = completed.stdout.splitlines()
    assert lines[0].startswith("Exact odds at balance 1000, goal 100, loss limit 500; live run: 13 splits")
    assert any(line.split()[:1] == ["0.1"] and "out of budget" in line and "too big" in line for line in lines)
    assert any(line.split()[:1] == ["5"] and "72.50 %" in line for line in lines)
    assert "0.1 planning: the run has more than 10000 states" in completed.stdout
    assert "0.1 live: the run has more than 10000 states" in completed.stdout
    # the best line skips the chip that was not solved
    assert "Best: live Won chip 5 (72.50 %); plan yes chip 5 (71.00 %)" in lines


@pytest.mark.parametrize(
    ("seconds", "shown"),
    [
        (0, "0 h 00"),
        (29, "0 h 00"),
        (31, "0 h 01"),
        (21 * 60, "0 h 21"),
        (3599.9, "1 h 00"),  # minutes round up into the next hour
        (3 * 3600 + 5 * 60, "3 h 05"),
        (77.5 * 86400, "1860 h 00"),
        (float("inf"), "never"),
    ],
)
def test_the_time_column_is_always_hours_and_minutes(seconds, shown):
    assert duration(seconds) == shown


def test_the_best_line_names_the_highest_chance_of_each_rule_set():
    def result(chip, won, yes):
        live = {"error": "too many states"} if won is None else {"outcomes": {"Won": won}}
        return {"base_unit": chip, "live": live, "planning": {"outcomes": {"yes": yes}}}

    assert best_line([result(1, 0.4, 0.7), result(5, 0.6, 0.6), result(25, 0.6, 0.5)]) == (
        "Best: live Won chip 5 (60.00 %); plan yes chip 1 (70.00 %)"  # a tie goes to the first chip
    )
    assert best_line([result(100, 0.0, 0.0)]) == "Best: live Won none reaches the goal; plan yes none reaches the goal"
    assert best_line([result(1, None, 0.7)]) == "Best: live Won none solved; plan yes chip 1 (70.00 %)"


def test_the_default_table_solves_the_smallest_chips_simulated_run_exactly(capsys):
    # The simulated run at 0.1 has 137 million states: bounded by memory alone, not by the live budget.
    assert main(["--chips", "0.1", "--json"]) == 0
    (chip,) = json.loads(capsys.readouterr().out)["chips"]
    assert chip["planning"]["states"] == 137_048_330
    assert chip["planning"]["outcomes"]["yes"] == planning_odds(0.1, 1000, 100, 500).success


def test_the_binomial_interval_holds_the_chance_of_95_percent_of_estimates():
    interval = binomial_interval(0.7)
    assert interval.low == pytest.approx(69.1, abs=0.1) and interval.high == pytest.approx(70.9, abs=0.1)
    assert (binomial_interval(0.0).low, binomial_interval(1.0).high) == (0.0, 100.0)


# 19 splits of the layout that hold every number of the wheel.
EVERY_NUMBER = "(0,1)," + ",".join(f"({6 * k + j},{6 * k + j + 3})" for k in range(6) for j in (1, 2, 3))
NESTED_SPLITS = [
    "(" + "-" * 5000 + "1,2)",
    "(" + "-" * 20000 + "1,2)",
    "(1," + "+".join(["1"] * 5000) + ")",
    "(" + "not " * 20000 + "1,2)",
]


@pytest.mark.parametrize("text", NESTED_SPLITS, ids=["5000 signs", "20000 signs", "5000 sums", "20000 nots"])
def test_deeply_nested_split_text_is_a_value_error_with_a_short_message(text):
    with pytest.raises(
        ValueError, match=r"split text '.{60}'\.\.\. \(\d+ characters\) is not a list of pairs"
    ) as caught:
        parse_splits(text)
    assert len(str(caught.value)) < 200


def test_split_text_reads_as_before():
    # Every form of pair the reader took before, and the refusals of text that reads but is no list of pairs.
    assert parse_splits("(-1,+2),[3,4],((5,6)),(0x7,8_0),\n") == ((-1, 2), (3, 4), (5, 6), (7, 80))
    assert parse_splits("(" * 150 + "1,2" + ")" * 150) == ((1, 2),)
    for text, error in [("1,2", TypeError), ("(1,2.0)", TypeError), ("{[1]: 2}", ValueError), ("(--1,2)", ValueError)]:
        with pytest.raises(error):
            parse_splits(text)


@pytest.mark.parametrize(
    "arguments, text",
    [
        (["--balance", "lots"], "argument --balance: 'lots' is not an amount"),
        (["--goal", "nan"], "argument --goal: 'nan' is not a finite amount"),
        (["--chips", "0,1"], "argument --chips: chip '0': the amount must be more than 0"),
        (["--splits", "(1,2"], "argument --splits: split text '(1,2' is not a list of pairs"),
        (["--splits", NESTED_SPLITS[1]], "argument --splits: split text '(---"),
    ],
)
def test_bad_options_are_refused_with_a_message(arguments, text):
    completed = run_command(*arguments)
    assert completed.returncode == 2
    assert text in completed.stderr and "Traceback" not in completed.stderr


def test_plot_draws_a_png(tmp_path):
    pytest.importorskip("matplotlib")
    target = tmp_path / "odds.png"
    assert main(["--chips", "1,5", "--plot", str(target), "--plot-points", "4"]) == 0
    assert target.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.fixture
def no_solving(monkeypatch):
    """The solver's calls, recorded in place of solving: a check that refuses an option solves nothing."""
    calls = []
    monkeypatch.setattr(_solver, "live", lambda *args: calls.append(("live", args)))
    monkeypatch.setattr(_solver, "planning", lambda *args: calls.append(("planning", args)))
    return calls


def refusal(capsys, arguments):
    """The one error line of a refused command line; the command must end with status 2 and print nothing else."""
    with pytest.raises(SystemExit) as exit:
        main(arguments)
    assert exit.value.code == 2
    out, err = capsys.readouterr()
    assert out == ""
    assert err.startswith("usage: vantorel-odds ")
    errors = [line for line in err.splitlines() if "error" in line]
    assert errors == [err.splitlines()[-1]]
    return errors[0]


@pytest.mark.parametrize(
    "arguments, option, text",
    [
        (["--balance", "lots"], "--balance", "'lots' is not an amount"),
        (["--balance", "10.005"], "--balance", "more than two decimals"),
        (["--goal", "-100"], "--goal", "the amount must be more than 0"),
        (["--goal", "nan"], "--goal", "not a finite amount"),
        (["--max-loss", "1e13"], "--max-loss", "more than the largest amount"),
        (["--max-loss", "2000"], "--max-loss", "the loss limit 2000 is more than the balance 1000"),
        (["--chips", "0.1,,5"], "--chips", "'0.1,,5' has an empty chip"),
        (["--chips", ""], "--chips", "no chips given"),
        (["--chips", "0,1"], "--chips", "chip '0': the amount must be more than 0"),
        (["--chips", "0.001"], "--chips", "more than two decimals"),
        (["--splits", "(1,99)"], "--splits", "(1, 99) in '(1,99)' is no split of the layout"),
        (["--splits", "(1,2"], "--splits", "is not a list of pairs"),
        (["--splits", "(1,2,3)"], "--splits", "is not a pair of numbers"),
        (["--splits", "[1,2]"], "--splits", "is not a pair of numbers"),
        (["--splits", "(True,2)"], "--splits", "is not a pair of numbers"),
        (["--splits", NESTED_SPLITS[1]], "--splits", "(20005 characters) is not a list of pairs"),
        (["--split-limit", "0"], "--split-limit", "the amount must be more than 0"),
        (["--chips", "5,25", "--split-limit", "1"], "--split-limit", "1 is less than the smallest chip, 5"),
        (["--wait", "-1"], "--wait", "must be 0 or more"),
        (["--wait", "4294967296"], "--wait", "shows only its last 500 results"),
        (["--wait", "30"], "--wait", "30 misses in a row of these 13 splits come about once in"),
        (["--wait", "1", "--splits", EVERY_NUMBER], "--wait", "never come: the splits cover every number"),
        (["--seconds-per-spin", "-1"], "--seconds-per-spin", "must be more than 0 seconds"),
        (["--seconds-per-spin", "0"], "--seconds-per-spin", "must be more than 0 seconds"),
        (["--seconds-per-spin", "nan"], "--seconds-per-spin", "not a finite number of seconds"),
        (["--seconds-per-spin", "inf"], "--seconds-per-spin", "not a finite number of seconds"),
        (["--state-budget", "0"], "--state-budget", "must be from 1 to"),
        (["--state-budget", str(2**64 + 5)], "--state-budget", "must be from 1 to"),
        (["--plot-points", "0"], "--plot-points", "the number of points must be at least 2"),
        (["--plot-points", "1"], "--plot-points", "the number of points must be at least 2"),
        (["--host-dir", "no-such-folder"], "--host-dir", "'no-such-folder' is not a folder"),
    ],
)
def test_a_bad_option_is_named_in_one_error_line_before_anything_is_solved(capsys, no_solving, arguments, option, text):
    line = refusal(capsys, arguments)
    assert line.startswith(f"vantorel-odds: error: argument {option}: "), line
    assert text in line
    assert no_solving == []


# The three commands: how each is started (its whole run, or its parser alone), its prog in an error line,
# and its name of each option that it names otherwise or has not (None).
FRONTIER_START = ["frontier", "--balance", "1000", "--goals", "100"]
COMMANDS = {
    "vantorel-odds": (
        lambda arguments, folder: cli.main(arguments),
        lambda arguments, folder: cli.parse_arguments(arguments),
        "vantorel-odds",
        {"seconds": "--seconds-per-spin"},
    ),
    "frontier": (
        lambda arguments, folder: cli.main([*FRONTIER_START, *arguments]),
        lambda arguments, folder: frontier_cli.parse_arguments([*FRONTIER_START[1:], *arguments]),
        "vantorel-odds frontier",
        {"goal": "--goals", "max-loss": "--max-losses", "seconds": None},
    ),
    "session": (
        lambda arguments, folder: session.main([*arguments, "--data-dir", str(folder / "data")]),
        lambda arguments, folder: session_rules.parse_arguments([*arguments, "--data-dir", str(folder / "data")]),
        "session.py",
        {"seconds": "--round-seconds", "chips": None, "state-budget": None, "plot": None},
    ),
}


def checked(command, option, value, tmp_path, capsys, whole_run=False):
    """The message after "argument <option>: " with which the command refuses the value, or None if it takes it.

    A refusal must be argparse's: exit status 2, nothing on stdout, one error line after the usage, and
    nothing written in the session's data folder."""
    run, parse, prog, names = COMMANDS[command]
    name = names.get(option, f"--{option}")
    try:
        (run if whole_run else parse)([name, value], tmp_path)
    except SystemExit as stopped:
        assert stopped.code == 2
    else:
        return None
    out, err = capsys.readouterr()
    assert out == "" and err.startswith(f"usage: {prog} ")
    *usage, last = err.splitlines()
    assert not any("error" in line for line in usage), err
    assert last.startswith(f"{prog}: error: argument {name}: "), last
    assert list(tmp_path.iterdir()) == []
    return last.removeprefix(f"{prog}: error: argument {name}: ")


# Bad values of the options that the commands share: (option, value, the commands that have it, the message;
# where a message holds money, the session's shows it with two decimals and the currency).
SHARED_BAD_OPTIONS = [
    ("balance", "lots", "all", "'lots' is not an amount (write it like 1000 or 12.50)"),
    ("balance", "10.005", "all", "'10.005' has more than two decimals (the table counts in cents)"),
    ("balance", "1000,2000", "all", "'1000,2000' is not an amount (write it like 1000 or 12.50)"),
    ("goal", "-100", "all", "'-100': the amount must be more than 0"),
    ("max-loss", "nan", "all", "'nan' is not a finite amount"),
    (
        "max-loss",
        "2000",
        "all",
        {
            "session": "the loss limit 2000.00 EUR is more than the balance 1000.00 EUR; the table would refuse the chips",
            "other": "the loss limit 2000 is more than the balance 1000; the table would refuse the chips",
        },
    ),
    ("chips", "0.1,,5", "all", "'0.1,,5' has an empty chip (write them like 0.1,0.5,1)"),
    ("chips", "", "all", "no chips given (write them like 0.1,0.5,1)"),
    ("chips", "0,1", "all", "chip '0': the amount must be more than 0"),
    ("chips", "1,1.0", "all", "'1,1.0' gives the chip '1.0' twice"),
    (
        "splits",
        "(1,99)",
        "all",
        "(1, 99) in '(1,99)' is no split of the layout (two neighbouring numbers, such as (1,2) or (1,4))",
    ),
    ("splits", "(1,2", "all", "split text '(1,2' is not a list of pairs such as (1,2),(5,8)"),
    ("splits", "1,2", "all", "1 in '1,2' is not a pair of numbers like (1,2)"),
    ("splits", "\\\n", "all", "'\\\\\\n' holds no split; write them like (1,2),(5,8)"),
    ("split-limit", "0", "all", "'0': the amount must be more than 0"),
    (
        "split-limit",
        "0.05",
        "all",
        {
            "session": "0.05 EUR is less than the smallest chip, 0.10 EUR: no run could place a bet",
            "other": "0.05 is less than the smallest chip, 0.1: no run could place a bet",
        },
    ),
    ("wait", "-1", "all", "'-1': the wait count must be 0 or more"),
    ("wait", "2.5", "all", "'2.5' is not a whole number of spins"),
    ("wait", "600", "all", "'600': the table shows only its last 500 results"),
    ("wait", "4294967296", "all", "'4294967296': the table shows only its last 500 results"),
    (
        "wait",
        "30",
        "all",
        "30 misses in a row of these 13 splits come about once in 9,067,750,111,510,766 spins, "
        "62,970,486,885,491 hours of play (25 s a spin); a run that waits more than 24 hours for its first bet "
        "never plays",
    ),
    ("seconds", "nan", "all", "'nan' is not a finite number of seconds"),
    ("seconds", "0", "all", "'0': the length must be more than 0 seconds"),
    ("state-budget", "0", "all", "'0': the state budget must be from 1 to 9223372036854775807"),
    ("plot", "x.xyz", ["vantorel-odds", "frontier"], "'x.xyz': '.xyz' is no image format matplotlib writes ("),
    (
        "plot",
        "plots",
        ["vantorel-odds", "frontier"],
        "'plots' is a folder; name the file to write, such as plots/odds.png",
    ),
    (
        "plot",
        "plots/none/x.png",
        ["vantorel-odds", "frontier"],
        "'plots/none/x.png': the folder {folder}/none does not",
    ),
]


def has_option(command, option, commands):
    return COMMANDS[command][3].get(option, "") is not None and (commands == "all" or command in commands)


SHARED_BAD_CASES = [
    (command, option, value, message)
    for option, value, commands, message in SHARED_BAD_OPTIONS
    for command in COMMANDS
    if has_option(command, option, commands)
]


@pytest.mark.parametrize(
    "command, option, value, message",
    SHARED_BAD_CASES,
    ids=[f"{command} {option} {value[:20]!r}" for command, option, value, _ in SHARED_BAD_CASES],
)
def test_every_command_refuses_a_bad_option_with_the_same_message_before_any_work(
    tmp_path, capsys, monkeypatch, no_solving, command, option, value, message
):
    if option == "plot":
        pytest.importorskip("matplotlib")  # scripts/common.sh installs it; the Windows run under Wine goes without
    monkeypatch.chdir(tmp_path)
    folder = tmp_path / "plots"
    folder.mkdir()
    if isinstance(message, dict):
        message = message["session" if command == "session" else "other"]
    message = message.format(folder=folder)
    given = tmp_path / "given"
    given.mkdir()
    monkeypatch.setattr(_solver, "ceiling", lambda *args: no_solving.append(("ceiling", args)))
    refused = checked(command, option, value, given, capsys, whole_run=True)
    assert refused is not None and refused.startswith(message), refused
    assert no_solving == []
    assert list(folder.iterdir()) == []


# Texts that some rule refuses or takes, each read alike by every command that has the option.
SHARED_TEXTS = {
    "splits": ["", "  ", "(1,2),(5,8)", "(0,3),(34,35),", "(1,5)", "(3,4)", "[1,2]", "(1,2.0)", "\\\n"]
    + NESTED_SPLITS[:2],
    "balance": ["1000", "1e3", "1e12", "1000.50", "0", "-1", "1.005", "nan", "inf", "1e13", "x", "9" * 80 + "x"],
    "goal": ["12.50", "0.01", " 5 ", "1e-2"],
    "wait": ["0", "3", "500", "501", "x" * 100],
}


@pytest.mark.parametrize("option, text", [(option, text) for option, texts in SHARED_TEXTS.items() for text in texts])
def test_every_command_takes_or_refuses_a_text_alike(tmp_path, capsys, option, text):
    verdicts = {}
    for command in COMMANDS:
        folder = tmp_path / command
        folder.mkdir()
        verdicts[command] = checked(command, option, text, folder, capsys)
    assert len(set(verdicts.values())) == 1, verdicts
    refused = verdicts["session"]
    assert refused is None or len(text) < 60 or len(refused) < 200  # a long text is quoted by its start


def test_an_amount_written_as_a_whole_number_is_an_int_as_the_host_passes_it():
    assert [type(options.amount(text)) for text in ("5", "5.0", "0.5")] == [int, float, float]


def test_plot_file_without_a_suffix_is_written_as_png_and_named_so(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    asked = tmp_path / "plotdir"
    assert main(["--chips", "5", "--plot", str(asked), "--plot-points", "3"]) == 0
    written = tmp_path / "plotdir.png"
    assert f"Plot: {written}" in capsys.readouterr().out.splitlines()
    assert written.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["plotdir.png"]


def test_plot_in_a_folder_that_cannot_take_it_is_refused_before_anything_is_solved(tmp_path, capsys, no_solving):
    pytest.importorskip("matplotlib")
    (tmp_path / "a-file").write_text("")
    (tmp_path / "a-folder").mkdir()
    cases = [
        (tmp_path / "missing" / "x.png", "the folder"),
        (tmp_path / "a-file" / "x.png", "is a file, not a folder"),
        (tmp_path / "a-folder", "is a folder; name the file to write"),
        (f"{tmp_path / 'a-folder'}{os.sep}", "names a folder"),
        (tmp_path / "x.txt", "'.txt' is no image format matplotlib writes"),
    ]
    for path, text in cases:
        line = refusal(capsys, ["--plot", str(path)])
        assert line.startswith("vantorel-odds: error: argument --plot: ") and text in line, line
    assert no_solving == []
    assert sorted(path.name for path in tmp_path.iterdir()) == ["a-file", "a-folder"]


@pytest.mark.parametrize("kind", ["read-only folder", "/proc"])
def test_plot_in_a_folder_that_takes_no_file_is_refused(tmp_path, capsys, no_solving, kind, monkeypatch):
    pytest.importorskip("matplotlib")
    if kind == "/proc":
        if not sys.platform.startswith("linux"):
            pytest.skip("/proc is Linux's")
        folder = Path("/proc")  # takes no new file, not even from root
    else:
        folder = tmp_path / "locked"
        folder.mkdir()
        refuse_writes([folder], monkeypatch)  # as the bits 0o500 refuse a user they bind
    line = refusal(capsys, ["--plot", str(folder / "x.png")])
    # the value is shown whole when short, else its start and its length
    assert line.startswith("vantorel-odds: error: argument --plot: '"), line
    assert f": cannot write in {folder} (" in line, line
    if kind != "/proc":
        assert line.endswith(f"({os.strerror(errno.EACCES)})"), line
        assert list(folder.iterdir()) == []
    assert no_solving == []


def test_a_plot_that_cannot_be_written_leaves_the_old_file_and_no_part_of_the_new(tmp_path, capsys, monkeypatch):
    matplotlib_figure = pytest.importorskip("matplotlib.figure")
    target = tmp_path / "odds.png"
    target.write_bytes(b"the old plot")

    def disk_full(self, file, **kwargs):
        file.write(b"\x89PNG half a plot")
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    monkeypatch.setattr(matplotlib_figure.Figure, "savefig", disk_full)
    assert main(["--chips", "5", "--plot", str(target), "--plot-points", "2"]) == 1
    err = capsys.readouterr().err
    assert err == f"vantorel-odds: cannot write the plot to {target}: {os.strerror(errno.ENOSPC)}\n"
    assert target.read_bytes() == b"the old plot"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["odds.png"]


def live_rows(table):
    """The chip and the four live percentages of each row of the table."""
    rows = {}
    for line in table.splitlines():
        fields = line.split()
        if len(fields) > 8 and fields[2] == "%" and fields[8] == "%":
            rows[fields[0]] = [float(fields[i]) for i in (1, 3, 5, 7)]
    return rows


def test_table_shows_tied_so_each_rows_live_outcomes_add_up(capsys):
    assert main(["--chips", "1,5,100", "--split-limit", "5"]) == 0
    table = capsys.readouterr().out
    assert "live Won      Lost      Tied Tbl Limit" in table
    rows = live_rows(table)
    assert sorted(rows) == ["1", "100", "5"]
    for chip, shares in rows.items():
        assert sum(shares) == pytest.approx(100, abs=0.02), chip
    # 100: a first stake of 1300 is beyond the loss limit: no bet, the balance kept. 5: ends at the split limit.
    assert rows["100"] == [0.0, 0.0, 100.0, 0.0]
    assert rows["5"][3] > 0
    assert "Tied: the run ends at its starting balance, also when it cannot place its first bet." in table


@pytest.mark.parametrize("solver", ["live", "planning"])
@pytest.mark.parametrize("output", [[], ["--json"]])
def test_ctrl_c_during_a_solve_prints_one_line_and_exits_130(capsys, monkeypatch, solver, output):
    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(_solver, solver, interrupted)
    try:
        status = main(["--chips", "5", *output])
    except KeyboardInterrupt:
        pytest.fail("the interrupt went past the command")
    assert status == 130
    assert capsys.readouterr().err == "vantorel-odds: interrupted\n"


# The child's solves wait for a line on its stdin: the test decides when (and whether) the work goes on.
HELD_SOLVE = """
import sys
from vantorel_odds import _solver
from vantorel_odds.cli import best_line, duration, main

real_planning = _solver.planning


def held(*args, **kwargs):
    sys.stdin.readline()
    return real_planning(*args, **kwargs)


_solver.planning = held
raise SystemExit(main(["--chips", "5,25"]))
"""


@contextlib.contextmanager
def held_command():
    """The command with its solves held, killed on the way out; after a minute it is killed anyway,
    so that a command that never prints what the test waits for fails the test instead of hanging it."""
    with subprocess.Popen(
        [sys.executable, "-c", HELD_SOLVE],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=dict(os.environ, PYTHONPATH=module_search_path()),
        # A shell's background job starts with Ctrl-C ignored, and the interpreter keeps it so: the
        # command gets it as a terminal sends it, however the tests were started.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    ) as process:
        watchdog = threading.Timer(60, process.kill)
        watchdog.start()
        try:
            yield process
        finally:
            watchdog.cancel()
            process.kill()


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals and pipes")
def test_ctrl_c_in_the_command_prints_one_line_and_exits_130():
    with held_command() as process:
        assert process.stdout.readline().startswith("Exact odds at balance 1000")
        process.send_signal(signal.SIGINT)
        process.wait()
        stdout, stderr = process.stdout.read(), process.stderr.read()
    assert process.returncode == 130, stderr
    assert stderr == "vantorel-odds: interrupted\n"
    assert "%" not in stdout  # no row was solved


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals and pipes")
def test_a_reader_that_goes_away_ends_the_command_quietly():
    with held_command() as process:
        assert process.stdout.readline().startswith("Exact odds at balance 1000")
        process.stdout.close()  # as `| head -1` does once it has its line
        process.stdin.write("go\ngo\n")
        process.stdin.close()
        process.wait()
        stderr = process.stderr.read()
    assert (process.returncode, stderr) == (1, "")


def test_console_script_is_installed_beside_the_interpreter():
    script = Path(sys.executable).parent / "vantorel-odds"
    if not script.exists():
        pytest.skip("the package is not installed in this interpreter's environment (a build folder is used)")
    completed = subprocess.run([str(script), "--chips", "5", "--json"], capture_output=True, text=True, timeout=60)
    assert completed.returncode == 0 and json.loads(completed.stdout)["chips"][0]["base_unit"] == 5


def session_options(**changes):
    options = {
        "balance": Decimal("1000"),
        "goal": Decimal("100"),
        "max_loss": Decimal("500"),
        "splits": "",
        "wait": "3",
        "split_limit": Decimal("200"),
        "currency": "EUR",
        "round_seconds": 25.0,
    }
    options.update(changes)
    return Namespace(**options)


def test_session_announces_the_live_runs_odds_and_places_its_result(capsys):
    said = session_odds.announce(5, session_options())
    odds = said.odds
    assert odds == live_odds(5, 1000, 100, 500, split_limit=200, wait=3)
    announced = capsys.readouterr().out
    assert announced.startswith("Exact odds of this live run: Won 72.50 %, Lost 27.50 %; expected 444 spins")
    session_odds.place_result(said, {"result": "Won", "balance": 1110.0}, "EUR")
    placed = capsys.readouterr().out
    share = odds.final_balance[1110.0]
    below = sum(p for b, p in odds.final_balance.items() if b < 1110.0)
    assert f"Won had a chance of 72.50 %; the final balance 1110.00 EUR has {100 * share:.2f} %" in placed
    assert f"with {100 * below:.2f} % of runs ending lower" in placed


def test_session_says_when_the_exact_odds_are_out_of_reach(capsys):
    assert session_odds.announce(5, session_options(splits="(1,2")) is None
    assert capsys.readouterr().out.startswith("Exact odds: not available (split text")
