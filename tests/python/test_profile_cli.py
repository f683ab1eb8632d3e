"""vantorel-odds profile: its table, its JSON, its plot and its checks."""

import json

import pytest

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
