"""The session's planning printout: the run's chance beside the best plan of single bets and the fair bound."""

from argparse import Namespace
from decimal import Decimal

import session_odds

from vantorel_odds import ceiling, live_odds


def options(**changes):
    values = dict(
        balance=Decimal("1000"),
        goal=Decimal("100"),
        max_loss=Decimal("500"),
        splits="",
        wait="3",
        split_limit=Decimal("200"),
        currency="EUR",
        round_seconds=25.0,
    )
    values.update(changes)
    return Namespace(**values)


def test_the_planning_printout_compares_the_run_with_the_tables_best_plan(capsys):
    session_odds.announce(5, options())
    line = capsys.readouterr().out.splitlines()[2]
    assert line == "this strategy at 5: 72.5 %; best single-bet plan at this table: 82.5 %; no plan can exceed 83.3 %"
    # In Swedish kronor the finest chip is 1: the ceiling is that of the 1 chip, its one bet up to what the run
    # has on the table in one spin, 25 on each of its 13 splits (25 alone would give 90.2 %, not 90.3 %).
    session_odds.announce(Decimal("0.5") * 2, options(currency="SEK", goal=Decimal("50"), split_limit=Decimal("25")))
    chance = live_odds(1, 1000, 50, 500, split_limit=25, wait=3).success
    best = ceiling(1000, 50, 500, 1, max_stake=13 * 25)
    assert capsys.readouterr().out.splitlines()[2] == (
        f"this strategy at 1: {100 * chance:.1f} %; best single-bet plan at this table: {100 * best.chance:.1f} %; "
        f"no plan can exceed {100 * best.fair_bound:.1f} %"
    )
    assert f"{100 * ceiling(1000, 50, 500, 1, max_stake=25).chance:.1f}" == "90.2" != f"{100 * best.chance:.1f}"
    # Two splits of 3 put 6 on the table (89.4 % at 3, 90.0 % at 6): a cap that binds.
    session_odds.announce(
        1, options(currency="SEK", goal=Decimal("50"), split_limit=Decimal("3"), splits="(1,2),(4,5)")
    )
    best = ceiling(1000, 50, 500, 1, max_stake=6)
    assert "best single-bet plan at this table: 90.0 %;" in capsys.readouterr().out
    assert best.chance < ceiling(1000, 50, 500, 1).chance
    assert f"{100 * best.chance:.1f}" == "90.0"
