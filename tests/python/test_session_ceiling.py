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
    # In Swedish kronor the finest chip is 1: the ceiling is that of the 1 chip, stakes up to the split limit.
    session_odds.announce(Decimal("0.5") * 2, options(currency="SEK", goal=Decimal("50"), split_limit=Decimal("25")))
    chance = live_odds(1, 1000, 50, 500, split_limit=25, wait=3).success
    best = ceiling(1000, 50, 500, 1, max_stake=25)
    assert capsys.readouterr().out.splitlines()[2] == (
        f"this strategy at 1: {100 * chance:.1f} %; best single-bet plan at this table: {100 * best.chance:.1f} %; "
        f"no plan can exceed {100 * best.fair_bound:.1f} %"
    )
    assert best.chance < ceiling(1000, 50, 500, 1).chance
