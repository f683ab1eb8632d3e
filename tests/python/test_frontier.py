"""The frontier of settings: rows against live_odds, the optimal flags, the executors, and the command."""

import concurrent.futures
import io
import json
import multiprocessing
import os
import random
import subprocess
import sys

import pytest
from conftest import module_search_path

from vantorel_odds import DEFAULT_SPLITS, ceiling, cli, frontier, frontier_cli, live_odds
from vantorel_odds.frontier import default_split_lists, optimal_flags

SMALL = dict(goals=(50, 100), max_losses=(200, 500), base_units=(5, 25), split_limit=200, wait=2)


@pytest.fixture(scope="module")
def small_rows():
    return frontier(1000, **SMALL)


def test_rows_are_the_live_odds_of_their_settings_in_input_order(small_rows):
    lists = default_split_lists()
    assert [len(s) for s in lists] == [13, 1, 2, 4, 8] and lists[0] == DEFAULT_SPLITS
    expected_order = [
        (goal, loss, chip, splits)
        for goal in SMALL["goals"]
        for loss in SMALL["max_losses"]
        for chip in SMALL["base_units"]
        for splits in lists
    ]
    assert [(r.goal, r.max_loss, r.base_unit, r.splits) for r in small_rows] == expected_order
    ceilings = {}
    for row in small_rows:
        odds = live_odds(row.base_unit, 1000, row.goal, row.max_loss, splits=row.splits, split_limit=200, wait=2)
        assert row.odds == odds
        assert (row.won, row.expected_loss, row.expected_spins) == (
            odds.outcomes["Won"],
            -odds.expected_profit,
            odds.expected_spins,
        )
        # The ceiling's one bet may stake what the row has on the table in one spin: 200 on each split.
        key = (row.goal, row.max_loss, row.base_unit, len(row.splits))
        if key not in ceilings:
            on_the_table = len(row.splits) * 200
            ceilings[key] = ceiling(1000, row.goal, row.max_loss, row.base_unit, max_stake=on_the_table).chance
        assert row.ceiling == ceilings[key]
        assert row.won <= row.ceiling + 1e-12 <= row.max_loss / (row.max_loss + row.goal) + 2e-12


def test_optimal_flags_follow_their_definition_with_ties():
    table = [
        (100, 0.70, 10.0),  # 0: beaten by 1 (same chance, lower loss)
        (100, 0.70, 8.0),  # 1: optimal
        (100, 0.60, 8.0),  # 2: beaten by 1 (lower chance, same loss)
        (100, 0.80, 12.0),  # 3: optimal, and so is its exact twin 4
        (100, 0.80, 12.0),  # 4
        (100, 0.50, 1.0),  # 5: optimal (lowest loss)
        (50, 0.65, 9.0),  # 6: another goal: beaten by nothing of goal 100
        (50, 0.65, 9.5),  # 7: beaten by 6
        (100, 0.65, 9.0),  # 8: beaten by 1 (higher chance at lower loss)
    ]
    assert optimal_flags(table) == [False, True, False, True, True, True, True, False, False]
    # Random tables with many ties, against the definition pair by pair.
    generator = random.Random(7)
    for _ in range(200):
        rows = [(generator.choice((1, 2)), generator.randint(0, 4) / 4, generator.randint(0, 4)) for _ in range(12)]
        expected = [
            not any(g == goal and w >= won and x <= loss and (w > won or x < loss) for g, w, x in rows)
            for goal, won, loss in rows
        ]
        assert optimal_flags(rows) == expected, rows


def test_the_frontiers_flags_mark_the_rows_no_row_of_their_goal_beats(small_rows):
    for row in small_rows:
        beaten = any(
            other.goal == row.goal
            and other.won >= row.won
            and other.expected_loss <= row.expected_loss
            and (other.won > row.won or other.expected_loss < row.expected_loss)
            for other in small_rows
        )
        assert row.optimal is not beaten
    assert any(row.optimal for row in small_rows) and not all(row.optimal for row in small_rows)


def under_wine():
    if sys.platform != "win32":
        return False
    import ctypes

    return hasattr(ctypes.WinDLL("ntdll"), "wine_get_version")


# Wine's pipes leave a spawned pool's workers waiting for their first task for ever.
@pytest.mark.skipif(under_wine(), reason="a spawned process pool never starts its workers under Wine")
def test_one_worker_and_a_process_pool_give_the_same_rows(small_rows):
    assert frontier(1000, workers=1, **SMALL) == small_rows
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        assert frontier(1000, executor=pool, **SMALL) == small_rows


def test_a_local_dask_cluster_gives_the_same_rows(small_rows):
    distributed = pytest.importorskip("distributed")
    with (
        distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster,
        distributed.Client(cluster) as client,
    ):
        assert frontier(1000, executor=client.get_executor(), **SMALL) == small_rows


def test_progress_is_reported_for_every_solve():
    seen = []
    rows = frontier(
        1000,
        goals=(100,),
        max_losses=(500,),
        base_units=(25, 100),
        split_lists=["(1,2)", [(3, 4)]],
        progress=lambda *a: seen.append(a),
    )
    assert [r.splits for r in rows] == [((1, 2),), ((3, 4),), ((1, 2),), ((3, 4),)]
    assert seen == [(k, 6) for k in range(1, 7)]  # four live runs and two ceilings


def test_rows_whose_caps_solve_alike_share_one_ceiling():
    # 600 chips to the goal: 1 split caps the bet at 200, 2 splits at 400 and 13 at 2600, but no plan stakes
    # more than 300 there, so the last two are one solve of no cap.
    seen = []
    rows = frontier(
        1000,
        goals=(100,),
        max_losses=(500,),
        base_units=(1,),
        split_lists=["(1,2)", "(1,2),(3,4)", None],
        split_limit=200,
        progress=lambda *a: seen.append(a),
    )
    assert seen[-1] == (5, 5)  # three live runs and two ceilings
    assert [row.ceiling for row in rows] == [
        ceiling(1000, 100, 500, 1, max_stake=200).chance,
        ceiling(1000, 100, 500, 1, max_stake=400).chance,
        ceiling(1000, 100, 500, 1).chance,
    ]


@pytest.mark.parametrize(
    "keywords, error, text",
    [
        (dict(goals=()), ValueError, "goals is empty"),
        (dict(goals="100"), TypeError, "goals must be a sequence"),
        (dict(base_units=(5, 0)), ValueError, "base_unit must be above 0"),
        (dict(max_losses=(-5,)), ValueError, "max_loss must be at least 0"),
        (dict(split_lists=[]), ValueError, "split_lists is empty"),
        (dict(split_lists=["(1,2"]), ValueError, "is not a list of pairs"),
        (dict(workers=0), ValueError, "workers must be at least 1"),
        (dict(base_units=(0.001,)), ValueError, "grid_limit"),
    ],
)
def test_bad_arguments_are_refused_before_any_solve(keywords, error, text):
    arguments = dict(goals=(100,), max_losses=(500,), base_units=(5,))
    arguments.update(keywords)
    with pytest.raises(error, match=text):
        frontier(1000, **arguments)


# The command -----------------------------------------------------------------

COMMAND = ["frontier", "--goals", "50,100", "--max-losses", "500", "--chips", "5,25", "--splits", "(1,4),(2,3)"]
COMMAND += ["--splits", "(1,4),(2,3),(7,10),(8,11)", "--wait", "2", "--workers", "2"]


@pytest.fixture(scope="module")
def command_rows():
    return frontier(
        1000,
        goals=(50, 100),
        max_losses=(500,),
        base_units=(5, 25),
        split_lists=["(1,4),(2,3)", "(1,4),(2,3),(7,10),(8,11)"],
        split_limit=200,
        wait=2,
    )


def test_the_command_prints_the_optimal_rows_of_each_goal_with_ceiling_and_fair_bound(capsys, command_rows):
    assert cli.main(COMMAND) == 0
    lines = capsys.readouterr().out.splitlines()
    assert lines[0] == (
        "Frontier at balance 1000: 8 settings (2 goals x 1 loss limits x 2 chips x 2 split lists), "
        "split limit 200, wait 2"
    )
    printed = lines[3 : 3 + sum(row.optimal and row.odds.expected_bets > 0 for row in command_rows)]
    for row, line in zip(
        sorted((r for r in command_rows if r.optimal), key=lambda r: (r.goal, r.expected_loss)), printed
    ):
        assert line.split() == [
            str(row.goal),
            "500",
            str(row.base_unit),
            str(len(row.splits)),
            f"{100 * row.won:.2f}",
            "%",
            f"{row.expected_loss:.2f}",
            f"{row.expected_spins:.1f}",
            f"{100 * row.ceiling:.2f}",
            "%",
            f"{100 * 500 / (500 + row.goal):.2f}",
            "%",
        ]
    assert lines[3 + len(printed)].startswith("Optimal rows only")


def test_json_gives_every_row(capsys, command_rows):
    assert cli.main([*COMMAND, "--json"]) == 0
    records = json.loads(capsys.readouterr().out)["rows"]
    assert [(r["goal"], r["base_unit"], len(r["splits"]), r["won"], r["optimal"], r["ceiling"]) for r in records] == [
        (row.goal, row.base_unit, len(row.splits), row.won, row.optimal, row.ceiling) for row in command_rows
    ]
    assert records[0]["fair_bound"] == 500 / 550


def test_the_plot_is_written_whole_with_a_plain_files_permissions(capsys, tmp_path):
    pytest.importorskip("matplotlib")  # scripts/common.sh installs it; the Windows run under Wine goes without
    plot_file = tmp_path / "frontier.png"
    assert cli.main([*COMMAND, "--plot", str(plot_file)]) == 0
    assert capsys.readouterr().out.splitlines()[-1] == f"Plot: {plot_file}"
    assert plot_file.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert [p.name for p in tmp_path.iterdir()] == ["frontier.png"]
    mask = os.umask(0)
    os.umask(mask)
    assert plot_file.stat().st_mode & 0o777 == 0o666 & ~mask


def test_the_module_entry_point_reaches_the_command():
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "vantorel_odds",
            "frontier",
            "--goals",
            "100",
            "--max-losses",
            "500",
            "--chips",
            "25",
            "--splits",
            "(1,2)",
            "--json",
        ],
        capture_output=True,
        text=True,
        check=True,
        timeout=120,
        env=dict(os.environ, PYTHONPATH=module_search_path()),
    )
    assert len(json.loads(result.stdout)["rows"]) == 1


@pytest.mark.parametrize(
    "arguments, option",
    [
        (["--goals", "0"], "--goals"),
        (["--goals", "abc"], "--goals"),
        (["--max-losses", "-1"], "--max-losses"),
        (["--chips", "0"], "--chips"),
        (["--chips", "0.0001"], "--chips"),
        (["--splits", "(1,2"], "--splits"),
        (["--wait", "-1"], "--wait"),
        (["--workers", "0"], "--workers"),
        (["--balance", "1000,2000"], "--balance"),
        (["--split-limit", "-5"], "--split-limit"),
        (["--plot", "/nonexistent-folder/frontier.png"], "--plot"),
        (["--goals", "100,100"], "--goals"),
        (["--max-losses", "500,500.00"], "--max-losses"),
        (["--max-losses", "500,2000"], "--max-losses"),
        (["--splits", "(1,2)", "--splits", " (1,2) "], "--splits"),
        (["--workers", "1025"], "--workers"),
        (["--wait", "12", "--splits", "(1,4)", "--splits", ",".join(map(str, DEFAULT_SPLITS))], "--wait"),
        (["--chips", "0.01", "--goals", "1000", "--max-losses", "900"], "--chips"),
    ],
)
def test_bad_values_end_with_an_error_naming_the_option_before_any_work(arguments, option, capsys, monkeypatch):
    monkeypatch.setattr(frontier_cli, "frontier", lambda *a, **k: pytest.fail("the work began"))
    with pytest.raises(SystemExit) as stopped:
        cli.main(["frontier", *arguments])
    assert stopped.value.code == 2
    assert f"argument {option}:" in capsys.readouterr().err


class FakeTerminal(io.StringIO):
    def __init__(self, terminal):
        super().__init__()
        self.terminal = terminal

    def isatty(self):
        return self.terminal


@pytest.mark.parametrize("terminal", [True, False])
def test_the_progress_bar_shows_only_on_a_terminal_and_only_after_a_moment(monkeypatch, terminal):
    clock = [100.0]
    monkeypatch.setattr(frontier_cli.time, "monotonic", lambda: clock[0])
    monkeypatch.setattr(frontier_cli.sys, "stderr", FakeTerminal(terminal))
    bar = frontier_cli.ProgressBar()
    bar(1, 10)
    clock[0] += frontier_cli.PROGRESS_AFTER_SECONDS / 2
    bar(2, 10)
    assert bar.bar is None
    clock[0] += frontier_cli.PROGRESS_AFTER_SECONDS
    bar(3, 10)
    assert (bar.bar is not None) is terminal
    bar(10, 10)
    bar.close()
    assert ("exact solves" in frontier_cli.sys.stderr.getvalue()) is terminal


def test_a_state_budget_too_small_for_a_chain_ends_in_one_line_naming_the_option(capsys):
    arguments = ["frontier", "--goals", "100", "--max-losses", "500", "--chips", "1", "--splits", "(1,2)"]
    assert cli.main([*arguments, "--state-budget", "10"]) == 2
    out, err = capsys.readouterr()
    assert out == ""
    assert err == (
        "vantorel-odds frontier: error: argument --state-budget: the run has more than 10 states (budget 10, "
        "11 explored before stopping); raise the state budget or choose a larger base unit\n"
    )


def test_a_plot_file_without_a_suffix_is_written_as_png_and_named_so(capsys, tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    monkeypatch.chdir(tmp_path)
    arguments = ["frontier", "--goals", "100", "--max-losses", "500", "--chips", "25", "--splits", "(1,2)"]
    assert cli.main([*arguments, "--plot", "nosuffix"]) == 0
    assert capsys.readouterr().out.splitlines()[-1] == "Plot: nosuffix.png"
    assert [p.name for p in tmp_path.iterdir()] == ["nosuffix.png"]
    assert (tmp_path / "nosuffix.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
