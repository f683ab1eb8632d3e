"""The command line vantorel-odds and the session's display of the exact odds."""

import json
import os
import subprocess
import sys
from argparse import Namespace
from decimal import Decimal
from pathlib import Path

import pytest
import session_odds
from conftest import module_search_path

from vantorel_odds import live_odds, planning_odds
from vantorel_odds.cli import main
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


def test_the_binomial_interval_holds_the_chance_of_95_percent_of_estimates():
    interval = binomial_interval(0.7)
    assert interval.low == pytest.approx(69.1, abs=0.1) and interval.high == pytest.approx(70.9, abs=0.1)
    assert (binomial_interval(0.0).low, binomial_interval(1.0).high) == (0.0, 100.0)


@pytest.mark.parametrize(
    "arguments, text",
    [
        (["--balance", "lots"], "not a number"),
        (["--goal", "nan"], "not a finite number"),
        (["--chips", "0,1"], "base_unit must be above 0"),
        (["--splits", "(1,2"], "is not a list of pairs"),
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
    }
    options.update(changes)
    return Namespace(**options)


def test_session_announces_the_live_runs_odds_and_places_its_result(capsys):
    odds = session_odds.announce(5, session_options())
    assert odds == live_odds(5, 1000, 100, 500, split_limit=200, wait=3)
    announced = capsys.readouterr().out
    assert announced.startswith("Exact odds of this live run: Won 72.50 %, Lost 27.50 %; expected 444 spins")
    session_odds.place_result(odds, {"result": "Won", "balance": 1110.0}, "EUR")
    placed = capsys.readouterr().out
    share = odds.final_balance[1110.0]
    below = sum(p for b, p in odds.final_balance.items() if b < 1110.0)
    assert f"Won had a chance of 72.50 %; the final balance 1110.00 EUR has {100 * share:.2f} %" in placed
    assert f"with {100 * below:.2f} % of runs ending lower" in placed


def test_session_says_when_the_exact_odds_are_out_of_reach(capsys):
    assert session_odds.announce(5, session_options(splits="(1,2")) is None
    assert capsys.readouterr().out.startswith("Exact odds: not available (split text")
