"""vantorel-odds profile: its table, its JSON, its plot and its checks."""

import json
import subprocess
import sys
from argparse import Namespace
from decimal import Decimal

import pytest
import session_odds
from kestrava_table import SpinRecord

from vantorel_odds import run_profile
from vantorel_odds.cli import main

SMALL = ["--balance", "100", "--goal", "10", "--max-loss", "50", "--base-unit", "1", "--wait", "2"]


def test_json_gives_each_distributions_mean_points_and_the_extremes_whole(capsys):
    assert main(["profile", *SMALL, "--json"]) == 0
    record = json.loads(capsys.readouterr().out)
    profile = run_profile(1, 100, 10, 50, wait=2)
    assert record["outcomes"] == profile.odds.outcomes
    for name in ("bets", "spins", "lowest_balance", "largest_stake"):
        distribution = getattr(profile, name)
        assert record[name]["mean"] == distribution.mean
        assert record[name]["points"] == {
            k: distribution.quantile(q) for k, q in (("50", 0.5), ("90", 0.9), ("99", 0.99))
        }
    assert record["largest_stake"]["probabilities"] == [
        [13.0, pytest.approx(0.49, abs=0.01)],
        [26.0, pytest.approx(0.51, abs=0.01)],
    ]
    assert dict(map(tuple, record["lowest_balance"]["probabilities"])) == profile.lowest_balance.probabilities
    assert record["spins"]["seconds"]["points"]["90"] == 25 * profile.spins.quantile(0.9)


def test_table_shows_the_points_and_the_time_at_the_table(capsys):
    assert main(["profile", *SMALL, "--seconds-per-spin", "3600"]) == 0
    out = capsys.readouterr().out
    profile = run_profile(1, 100, 10, 50, wait=2)
    time_line = next(line for line in out.splitlines() if line.startswith("time at table"))
    hours = [f"{int(profile.spins.quantile(q))} h 00" for q in (0.5, 0.9, 0.99)]
    assert time_line.split()[-9:] == " ".join(hours).split()[-9:]
    stake_line = next(line for line in out.splitlines() if line.startswith("largest stake"))
    assert stake_line.split()[-3:] == ["26.00", "26.00", "26.00"]


def test_plot_draws_one_figure(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    target = tmp_path / "profile.png"
    assert main(["profile", *SMALL, "--plot", str(target)]) == 0
    assert target.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert f"Plot: {target}" in capsys.readouterr().out


@pytest.mark.parametrize(
    "arguments, text",
    [
        (["--max-loss", "2000"], "argument --max-loss: the loss limit 2000 is more than the balance 1000"),
        (["--base-unit", "abc"], "argument --base-unit:"),
        (["--splits", "(1,5)"], "argument --splits:"),
        (["--wait", "501"], "argument --wait:"),
        (["--split-limit", "0.5"], "argument --split-limit: 0.5 is less than the smallest chip, 1"),
        (["--seconds-per-spin", "0"], "argument --seconds-per-spin:"),
    ],
)
def test_bad_options_are_refused_as_the_main_command_refuses_them(capsys, arguments, text):
    with pytest.raises(SystemExit) as ended:
        main(["profile", *arguments])
    assert ended.value.code == 2
    assert text in capsys.readouterr().err


def test_a_profile_beyond_the_budget_is_one_line_and_status_1(capsys):
    assert main(["profile", "--base-unit", "0.1"]) == 1
    err = capsys.readouterr().err
    assert err.startswith("vantorel-odds profile: the run's profile needs about")
    assert err.count("\n") == 1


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


def test_the_session_says_the_runs_way_there_before_play_and_places_its_own_after(capsys):
    said = session_odds.announce(5, session_options())
    lines = capsys.readouterr().out.splitlines()
    profile = run_profile(5, 1000, 100, 500, split_limit=200, wait=3)
    assert said.profile.spins.probabilities == profile.spins.probabilities
    # 90 % of runs end within 905 spins of 25 s; 1 in 4 falls to 570 or lower; the stake 260 in 45 % of runs
    assert profile.spins.quantile(0.9) == 905 and profile.lowest_balance.quantile(0.25) == 570
    assert lines[1] == (
        "9 runs in 10 end within 6 h 17 at the table; in 1 run of 4 the balance falls to 570.00 EUR or lower "
        f"with a stake on; {100 * profile.largest_stake.probabilities[260.0]:.0f} % of runs put 260.00 EUR "
        "on the table at once"
    )
    # a run of 40 spins that booked 65 and then 130 (balance 805 after booking) and won
    spins = [SpinRecord(n, 0, Decimal(0), Decimal(0), Decimal(1000)) for n in range(38)]
    spins.append(SpinRecord(38, 0, Decimal(65), Decimal(0), Decimal(935)))
    spins.append(SpinRecord(39, 1, Decimal(130), Decimal(180), Decimal(985)))
    session_odds.place_result(said, {"result": "Lost", "balance": 985}, "EUR", spins)
    placed = capsys.readouterr().out.splitlines()[-1]
    assert placed == (
        f"Its way there: 40 spins, {100 * (1 - profile.spins.cdf(40)):.1f} % of runs last longer; "
        f"lowest balance 805.00 EUR, {100 * profile.lowest_balance.cdf(805):.1f} % of runs fall as low or lower; "
        f"largest stake 130.00 EUR, {100 * profile.largest_stake.probabilities[260.0]:.1f} % of runs put more "
        "on the table"
    )


def test_the_session_says_when_the_way_there_is_beyond_reach(capsys):
    said = session_odds.announce(Decimal("0.1"), session_options())
    assert said.profile is None and said.odds is not None
    assert capsys.readouterr().out.splitlines()[1].startswith("The run's way there: beyond reach (the run's profile")


def test_the_main_table_gives_the_time_within_which_9_runs_in_10_end(capsys):
    assert main(["--chips", "5,0.1", "--json"]) == 0
    five, tenth = (row["live"] for row in json.loads(capsys.readouterr().out)["chips"])
    ninety = run_profile(5, 1000, 100, 500, split_limit=200, wait=3).spins.quantile(0.9)
    assert (five["spins_90"], five["seconds_90"]) == (ninety, 25 * ninety)
    assert (tenth["spins_90"], tenth["seconds_90"]) == (None, None)  # beyond the profile's budget
    assert main(["--chips", "5"]) == 0
    row = next(line for line in capsys.readouterr().out.splitlines() if line.lstrip().startswith("5 "))
    assert "   3 h 05     6 h 17  " in row


def test_the_session_says_when_the_run_cannot_place_a_stake(capsys):
    said = session_odds.announce(100, session_options())
    assert capsys.readouterr().out.splitlines()[1] == "The run's way there: it cannot place its first stake"
    session_odds.place_result(said, {"result": "Tied", "balance": 1000}, "EUR", [])
    assert capsys.readouterr().out.splitlines()[-1] == (
        "Its way there: 0 spins, 0.0 % of runs last longer; lowest balance 1000.00 EUR, 100.0 % of runs fall as low "
        "or lower; largest stake 0.00 EUR, 0.0 % of runs put more on the table"
    )


@pytest.mark.parametrize("command", ["cli", "frontier_cli", "profile_cli"])
def test_each_command_loads_without_the_others(command):
    # The main command dispatches to the others by name; none of them may need another to load.
    loaded = subprocess.run(
        [
            sys.executable,
            "-c",
            f"import sys, vantorel_odds.{command}; "
            "print(sorted(n for n in sys.modules if n.startswith('vantorel_odds.') and n.endswith('cli')))",
        ],
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split("\n")[0]
    assert loaded == repr([f"vantorel_odds.{command}"])
