"""The best plan of single bets: bold play's closed form, the fair-game bound, the grid of chips and the errors."""

from fractions import Fraction

import pytest

from vantorel_odds import ceiling

P = Fraction(18, 37)


def bold_play_chance(x: Fraction) -> Fraction:
    """Bold play's chance at red-and-black from fortune x of 1, exactly, from the binary digits of x.

    Each digit 1 wins with chance p after the digits before it, each of which
    passed with chance p (a 0: the stake doubled and won) or q (a 1: lost);
    the digits of a fraction repeat, so the sum is a geometric series."""
    weights, terms, seen = [], [], {}
    weight = Fraction(1)
    while x not in seen and x != 0:
        seen[x] = len(terms)
        x *= 2
        digit = 1 if x >= 1 else 0
        x -= digit
        terms.append(weight * P if digit else Fraction(0))
        weight *= (1 - P) if digit else P
        weights.append(weight)
    if x == 0:
        return sum(terms, Fraction(0))
    start = seen[x]
    before = sum(terms[:start], Fraction(0))
    period = sum(terms[start:], Fraction(0))
    carried = weights[-1] / (weights[start - 1] if start else Fraction(1))
    return before + period / (1 - carried)


def test_the_closed_form_on_hand_worked_fortunes():
    assert bold_play_chance(Fraction(1, 2)) == P
    assert bold_play_chance(Fraction(3, 4)) == P + (1 - P) * P
    # 1/3 = 0.0101...: Q(1/3) = p Q(2/3), Q(2/3) = p + q Q(1/3).
    q13 = bold_play_chance(Fraction(1, 3))
    assert q13 == P * (P + (1 - P) * q13)


# (initial balance, goal, loss limit, chip): grids of 8, 1024 and 4096 points and others,
# among them goals and limits that are no whole number of chips.
@pytest.mark.parametrize(
    "table",
    [
        (8, 3, 5, 1),
        (1000, 324, 700, 1),
        (5, 4095, 1, 1),
        (1000, 100, 500, 0.1),
        (1000, 100, 500, 5),
        (1000, 3, 7, 1),
        (1000, 100.05, 500.07, 0.1),
        (300, 200, 333, 0.5),
    ],
)
def test_even_money_alone_gives_bold_plays_closed_form(table):
    initial_balance, goal, max_loss, chip = table
    result = ceiling(*table)
    scale = Fraction(str(chip))
    start = min(Fraction(str(max_loss)), Fraction(initial_balance)) // scale
    target = start + -(-Fraction(str(goal)) // scale)
    exact = bold_play_chance(Fraction(start, target))
    assert result.bold_play == pytest.approx(float(exact), abs=1e-12)
    assert result.bold_play <= result.chance <= result.fair_bound


@pytest.mark.parametrize(
    "table, max_stake",
    [
        ((1000, 100, 500, 0.1), None),
        ((1000, 100, 500, 0.1), 200),
        ((1000, 50, 900, 1), 200),
        ((1000, 200, 200, 0.5), 25),
        ((100, 250, 150, 1), None),
        ((1000, 7, 3, 0.1), 0.3),
    ],
)
def test_the_solved_plan_is_optimal_to_its_residual_and_below_the_fair_bound(table, max_stake):
    result = ceiling(*table, max_stake=max_stake)
    initial_balance, goal, max_loss, chip = table
    assert result.residual < 1e-12
    assert result.plan_chance == pytest.approx(result.chance, abs=1e-12)
    assert result.fair_bound == pytest.approx(min(max_loss, initial_balance) / (min(max_loss, initial_balance) + goal))
    assert result.bold_play - 1e-12 <= result.chance <= result.fair_bound
    stake = result.first_bet.stake
    assert 0 < stake <= min(max_loss, initial_balance) + 1e-9
    assert max_stake is None or stake <= max_stake
    assert float(Fraction(str(stake)) / Fraction(str(chip))).is_integer()


def test_a_finer_chip_allows_every_plan_of_a_coarser_one_and_a_stake_limit_only_takes_plans_away():
    chances = [ceiling(1000, 100, 500, chip).chance for chip in (25, 5, 1, 0.5, 0.1)]
    assert chances == sorted(chances)
    limited = [ceiling(1000, 100, 500, 1, max_stake=limit).chance for limit in (1, 5, 25, 100, None)]
    assert limited == sorted(limited) and limited[0] < limited[-1]
    assert ceiling(1000, 100, 500, 1).chance == pytest.approx(0.8244, abs=5e-4)


def test_no_possible_stake_has_failed():
    assert ceiling(1000, 100, 500, 1, max_stake=0.5).chance == 0.0
    assert ceiling(1000, 100, 500, 1, max_stake=0.5).first_bet is None
    assert ceiling(1000, 100, 0.5, 1).chance == 0.0


@pytest.mark.parametrize(
    "arguments, keywords, error, text",
    [
        ((1000, 0, 500, 1), {}, ValueError, "goal must be above 0"),
        ((1000, 100, -1, 1), {}, ValueError, "max_loss must be at least 0"),
        ((1000, 100, 500, 0), {}, ValueError, "base_unit must be above 0"),
        ((1000, 100, 500, True), {}, TypeError, "must be an int or a float"),
        ((1000, "100", 500, 1), {}, TypeError, "goal must be an int or a float"),
        ((1000, 100, 500, 1), {"max_stake": -1}, ValueError, "max_stake must be at least 0"),
        ((1000, 100, 500, 0.001), {}, ValueError, "grid_limit 100000"),
        ((1000, 100, 500, 1), {"grid_limit": 500}, ValueError, "601 points"),
        ((1e300, 100, 500, 1), {}, ValueError, "initial_balance must be within"),
    ],
)
def test_bad_arguments_are_refused_before_the_solve(arguments, keywords, error, text):
    with pytest.raises(error, match=text):
        ceiling(*arguments, **keywords)
