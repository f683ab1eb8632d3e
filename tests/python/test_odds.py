"""The exact odds against the modules themselves, the package's arguments and its errors.

Seeded estimates and seeded live runs at the simulated table are
deterministic, so each comparison below either holds or fails for good; the
bounds are four standard errors, wide enough for any sound solver and far too
narrow for a chain that is off by a rule (the live and the simulated rules
differ by several points at these parameters)."""

import dataclasses
import json
import math
import random

import pytest

import vantorel_odds
from vantorel_odds import (
    SIMULATED_TABLE_CHIPS,
    StateBudgetError,
    best_base_unit,
    live_odds,
    parse_splits,
    planning_odds,
)

Vantorel = pytest.importorskip("Vantorel")


# (1, 100, 10, 150): a loss limit above the balance, which the simulated run plays on below 0.
@pytest.mark.parametrize("arguments", [(1, 100, 10, 50), (0.5, 100, 20, 50), (1, 1000, 100, 500), (1, 100, 10, 150)])
def test_planning_odds_are_what_the_estimates_average_to(arguments):
    exact = planning_odds(*arguments).success
    seeds = range(40)
    estimates = []
    state = random.getstate()
    try:
        for seed in seeds:
            random.seed(seed)
            estimates.append(Vantorel.Vantorel_Percentage(*arguments) / 100)
    finally:
        random.setstate(state)
    mean = sum(estimates) / len(estimates)
    standard_error = math.sqrt(exact * (1 - exact) / (10000 * len(estimates)))
    assert abs(mean - exact) <= 4 * standard_error, (mean, exact, standard_error)


LIVE_RUNS = r"""
import json, sys
from decimal import Decimal
import Kestrava, Vantorel
from kestrava_table import TableLimits, VirtualClock

case = json.loads(sys.argv[1])
clock = VirtualClock()
Vantorel.time = clock
outcomes, spins = [], []
for seed in range(case["runs"]):
    Kestrava.configure(clock=clock, data_path=case["data"], seed=seed, balance=Decimal(repr(case["balance"])),
                       limits=TableLimits(split=Decimal(case["split_limit"])))
    table = Kestrava.open_table("Simulated Casino", "T1")
    Vantorel.Vantorel_Strategy("Simulated Casino", "T1", "EUR", case["base_unit"], case["balance"], case["goal"],
                               case["max_loss"], [case["splits"], case["wait"]], "player@example.com", "v1", False)
    outcomes.append(Kestrava.run_store().runs()[-1]["result"])
    spins.append(len(table.spins))
print(json.dumps({"outcomes": outcomes, "spins": spins}))
"""


@pytest.mark.parametrize(
    "base_unit, balance, goal, max_loss, splits, wait, split_limit",
    [
        (1, 100, 10, 40, "", 2, "200"),
        (0.5, 60, 6, 30, "(1,2),(2,3),(5,8)", 1, "3"),
    ],
)
def test_live_odds_match_seeded_runs_at_the_simulated_table(
    fresh_python, tmp_path, base_unit, balance, goal, max_loss, splits, wait, split_limit
):
    pairs = [list(pair) for pair in parse_splits(splits)]
    case = {
        "data": str(tmp_path),
        "runs": 300,
        "base_unit": base_unit,
        "balance": balance,
        "goal": goal,
        "max_loss": max_loss,
        "splits": pairs,
        "wait": wait,
        "split_limit": split_limit,
    }
    completed = fresh_python("import sys\nsys.argv[1:] = [" + repr(json.dumps(case)) + "]\n" + LIVE_RUNS, timeout=300)
    assert completed.returncode == 0, completed.stderr
    played = json.loads(completed.stdout.strip().splitlines()[-1])
    exact = live_odds(base_unit, balance, goal, max_loss, splits=splits, split_limit=float(split_limit), wait=wait)
    runs = len(played["outcomes"])
    for outcome, p in exact.outcomes.items():
        share = played["outcomes"].count(outcome) / runs
        assert abs(share - p) <= 4 * math.sqrt(p * (1 - p) / runs) + 1e-12, (outcome, share, p)
    mean = sum(played["spins"]) / runs
    sd = math.sqrt(sum((s - mean) ** 2 for s in played["spins"]) / (runs - 1))
    assert abs(mean - exact.expected_spins) <= 4 * sd / math.sqrt(runs), (mean, exact.expected_spins)


def test_waiting_adds_spins_but_changes_no_probability():
    plain = live_odds(1, 1000, 100, 500, split_limit=200)
    waiting = live_odds(1, 1000, 100, 500, split_limit=200, wait=3)
    assert waiting.outcomes == plain.outcomes and waiting.final_balance == plain.final_balance
    assert plain.expected_spins == plain.expected_bets
    assert waiting.expected_spins > 10 * waiting.expected_bets


def test_search_scores_every_candidate_like_the_modules_search():
    search = best_base_unit(SIMULATED_TABLE_CHIPS, 100, 10, 50, rules="planning")
    assert [c.base_unit for c in search.candidates] == list(SIMULATED_TABLE_CHIPS)
    by_unit = {c.base_unit: c for c in search.candidates}
    assert by_unit[25].score == 0.0 and by_unit[25].odds.success == 0.0  # above the goal: not scored
    assert by_unit[5].score == 0.0  # its base stake 65 is above the loss limit: "no" at once
    assert search.best.score == max(c.score for c in search.candidates) > 0.7
    live = best_base_unit(SIMULATED_TABLE_CHIPS, 1000, 100, 500, split_limit=200)
    assert live.best.base_unit == 5 and live.best.odds.rules == "live" and live.complete


def test_search_beyond_the_budget_raises_or_goes_on_without_that_candidate():
    with pytest.raises(StateBudgetError):
        best_base_unit([0.1, 1, 5], 100, 20, 80, rules="planning", state_budget=100_000)
    search = best_base_unit([0.1, 1, 5], 100, 20, 80, rules="planning", state_budget=100_000, skip_out_of_reach=True)
    assert not search.complete
    assert search.candidates[0].odds is None and "budget 100000" in search.candidates[0].out_of_reach
    assert search.candidates[1].score == planning_odds(1, 100, 20, 80).success
    assert search.best.base_unit == 5
    assert search.best.score == max(search.candidates[1].score, search.candidates[2].score)
    with pytest.raises(StateBudgetError, match="every candidate"):
        best_base_unit([0.1], 100, 20, 80, rules="planning", state_budget=10, skip_out_of_reach=True)


def test_planning_solves_chains_far_beyond_the_old_state_budget_by_default():
    # 137 million states: refused by a state budget of 20 million before, a fraction of a second now.
    odds = planning_odds(0.1, 1000, 100, 500)
    assert odds.states > 5 * vantorel_odds.DEFAULT_STATE_BUDGET
    assert odds.memory_bytes < vantorel_odds.odds.DEFAULT_MEMORY_LIMIT
    assert odds.outcomes["yes"] + odds.outcomes["no"] == pytest.approx(1, abs=1e-14)
    assert odds.outcomes[None] == 0.0
    search = best_base_unit(SIMULATED_TABLE_CHIPS, 1000, 100, 500, rules="planning")
    assert search.complete and search.candidates[0].odds == odds


def answer(odds):
    """The odds but the solver's working memory, which grows with its threads."""
    return dataclasses.replace(odds, memory_bytes=0)


def test_planning_gives_the_same_bits_on_any_number_of_threads():
    one = planning_odds(0.13, 300, 50, 150, workers=1)
    four = planning_odds(0.13, 300, 50, 150, workers=4)
    assert answer(four) == answer(one) and four.memory_bytes > one.memory_bytes
    assert answer(planning_odds(0.13, 300, 50, 150)) == answer(one)  # the processors this process may use
    assert answer(best_base_unit([0.13], 300, 50, 150, rules="planning", workers=3).best.odds) == answer(one)


@pytest.mark.parametrize(
    "chip, max_loss, limit, text",
    [
        (0.1, 500, 2**16, r"needs \d+ bytes of working memory \(memory limit 65536 bytes; levels of up to"),
        (0.01, 500, 2**20 + 1, r"needs \d+ MB of working memory \(memory limit 2 MB; levels of up to"),
        (0.01, 500, 1000, r"the run's stake ladder alone needs \d+ bytes \(memory limit 1000 bytes\)"),
        (0.01, 500, 1, r"the run's stake ladder alone needs \d+ bytes \(memory limit 1 byte\)"),
    ],
)
def test_planning_beyond_its_memory_limit_is_refused_with_the_figures(chip, max_loss, limit, text):
    with pytest.raises(StateBudgetError, match=text) as refused:
        planning_odds(chip, 1000, 100, max_loss, memory_limit=limit)
    assert " 0 MB" not in str(refused.value)


def test_planning_that_fits_on_fewer_threads_runs_on_fewer():
    # What does not fit on four threads runs on fewer, with the same answer.
    one = planning_odds(0.1, 1000, 100, 200, workers=1)
    assert answer(planning_odds(0.1, 1000, 100, 200, workers=4, memory_limit=one.memory_bytes)) == answer(one)
    search = best_base_unit([0.1, 1], 1000, 100, 500, rules="planning", memory_limit=2**16, skip_out_of_reach=True)
    assert "memory limit" in search.candidates[0].out_of_reach and search.best.base_unit == 1


def test_split_text_is_read_as_the_form_reads_it():
    assert parse_splits("(1,2),(5,8)") == ((1, 2), (5, 8))
    assert parse_splits("(1,2)") == ((1, 2),)
    assert parse_splits(" ") == parse_splits(None) == vantorel_odds.DEFAULT_SPLITS
    assert live_odds(1, 100, 10, 40, splits="(1,2),(2,3)") == live_odds(1, 100, 10, 40, splits=[(1, 2), [2, 3]])


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: planning_odds(True, 100, 10, 50), TypeError, "base_unit must be an int or a float, not bool"),
        (lambda: planning_odds(1, "100", 10, 50), TypeError, "initial_balance must be an int or a float, not str"),
        (lambda: planning_odds(1, 100, __import__("decimal").Decimal(10), 50), TypeError, "not Decimal"),
        (lambda: planning_odds(1, 100, 10, math.nan), ValueError, "max_loss must be a finite number"),
        (lambda: live_odds(1, math.inf, 10, 50), ValueError, "initial_balance must be a finite number"),
        (lambda: planning_odds(0, 100, 10, 50), ValueError, "base_unit must be above 0"),
        (lambda: live_odds(-1, 100, 10, 50), ValueError, "base_unit must be above 0"),
        (lambda: planning_odds(0.0003, 100, 10, 50), ValueError, "base stake"),
        (lambda: planning_odds(1, 10**13, 10, 50), ValueError, "within"),
        (lambda: live_odds(1, 100, 10, 50, splits=[]), ValueError, "the split list is empty"),
        (lambda: live_odds(1, 100, 10, 50, splits="(1,2"), ValueError, "is not a list of pairs"),
        (lambda: live_odds(1, 100, 10, 50, splits="1,2"), TypeError, "every split must be a pair"),
        (lambda: live_odds(1, 100, 10, 50, splits=[(1, 2, 3)]), TypeError, "every split must be a pair"),
        (lambda: live_odds(1, 100, 10, 50, splits=[(1, 2.0)]), TypeError, "split numbers must be ints"),
        (lambda: live_odds(1, 100, 10, 50, splits=5), TypeError, "splits must be split text or a sequence"),
        (lambda: live_odds(1, 100, 10, 50, split_limit=-1), ValueError, "split_limit must be at least 0"),
        (lambda: live_odds(1, 100, 10, 50, wait=-1), ValueError, "wait must be at least 0"),
        (lambda: live_odds(1, 100, 10, 50, wait=True), TypeError, "wait must be an int"),
        (lambda: live_odds(1, 100, 10, 50, wait=2**32), ValueError, "wait must be at most 4294967295, not 4294967296"),
        (lambda: planning_odds(1, 100, 10, 50, state_budget=0), ValueError, "state_budget must be at least 1"),
        (
            lambda: live_odds(1, 100, 10, 50, state_budget=2**64 + 5),
            ValueError,
            "state_budget must be at most 18446744073709551615, not 18446744073709551621",
        ),
        (lambda: planning_odds(1, 100, 10, 50, state_budget=10**5000), ValueError, "not an int of 16610 bits"),
        (lambda: live_odds(1, 100, 10, 50, wait=1, splits=[(n, n) for n in range(37)]), ValueError, "never end"),
        (lambda: planning_odds(1, 100, 10, 50, workers=0), ValueError, "workers must be at least 1"),
        (lambda: planning_odds(1, 100, 10, 50, workers=1025), ValueError, "workers must be at most 1024"),
        (lambda: planning_odds(1, 100, 10, 50, workers=2.0), TypeError, "workers must be an int"),
        (lambda: planning_odds(1, 100, 10, 50, memory_limit=0), ValueError, "memory_limit must be at least 1"),
        (lambda: planning_odds(1, 100, 10, 50, memory_limit=True), TypeError, "memory_limit must be an int"),
        (lambda: best_base_unit([], 100, 10, 50), ValueError, "no candidate"),
        (lambda: best_base_unit([1], 100, 10, 50, rules="simulated"), ValueError, "rules must be"),
    ],
)
def test_bad_arguments_get_a_clear_error(call, error, text):
    with pytest.raises(error, match=text.replace("(", r"\(")):
        call()


SOLVER_HOLDERS = tuple(1 if n in (1, 2) else 0 for n in range(37))


@pytest.mark.parametrize(
    "arguments, error, text",
    [
        ({"wait": 2**32}, OverflowError, "wait must be an int from 0 to 4294967295"),
        ({"wait": -1}, OverflowError, "wait must be an int from 0 to 4294967295"),
        ({"state_budget": 2**64 + 5}, OverflowError, "state_budget must be an int from 1 to 18446744073709551615"),
        ({"state_budget": 0}, OverflowError, "state_budget must be an int from 1 to 18446744073709551615"),
        ({"splits": 2**32}, OverflowError, "splits must be an int from 0 to 4294967295"),
        ({"holders": (2**32,) + SOLVER_HOLDERS[1:]}, OverflowError, "holders must be an int from 0 to 4294967295"),
        ({"holders": SOLVER_HOLDERS[1:]}, ValueError, "holders must be a tuple of a count for each of the 37"),
        ({"wait": 1.0}, TypeError, "wait must be an int, not float"),
        ({"base_unit": "1"}, TypeError, "base_unit must be an int or a float, not str"),
        ({"split_limit": True}, TypeError, "split_limit must be an int or a float, not bool"),
        ({"goal": 10**400}, OverflowError, "too large"),
        ({"rules": "live"}, TypeError, "live() got an unexpected keyword argument 'rules'"),
    ],
)
def test_the_solver_binds_by_name_and_refuses_what_does_not_fit(arguments, error, text):
    call = {
        "base_unit": 1,
        "initial_balance": 100,
        "goal": 10,
        "max_loss": 50,
        "holders": SOLVER_HOLDERS,
        "splits": 1,
        "split_limit": 200.0,
        "wait": 0,
        "state_budget": 1000,
    }
    assert vantorel_odds._solver.live(**call) == vantorel_odds._solver.live(*call.values())
    with pytest.raises(error, match=text.replace("(", r"\(").replace(")", r"\)")):
        vantorel_odds._solver.live(**{**call, **arguments})


def test_counts_at_the_top_of_their_range_are_taken_as_they_are():
    plain = live_odds(1, 1000, 100, 500)
    # 2**32 - 1 misses in a row: far beyond a double, found at once, not after billions of steps.
    assert live_odds(1, 1000, 100, 500, wait=2**32 - 1).expected_spins == math.inf
    assert live_odds(1, 1000, 100, 500, wait=3).expected_spins > plain.expected_spins  # 2**32 + 3 is not 3
    with pytest.raises(ValueError):
        live_odds(1, 1000, 100, 500, wait=2**32 + 3)
    # No split on the wheel: every spin misses, and the table's past streak is long enough already.
    unheld = live_odds(1, 1000, 100, 500, splits="(37,38)", wait=2**32 - 1)
    assert unheld.expected_spins == unheld.expected_bets == live_odds(1, 1000, 100, 500, splits="(37,38)").expected_bets
    assert live_odds(1, 1000, 100, 500, state_budget=2**64 - 1) == plain
    assert planning_odds(1, 100, 10, 50, state_budget=2**64 - 1) == planning_odds(1, 100, 10, 50)


def test_the_repr_is_short_and_the_distribution_stays_on_the_attribute():
    search = best_base_unit([0.1, 0.5], 1000, 100, 500)
    odds = search.candidates[0].odds
    assert len(odds.final_balance) > 1000
    text = repr(odds)
    assert len(text) < 400, text
    assert f"<{len(odds.final_balance)} balances>" in text
    assert repr(odds.outcomes) in text and repr(odds.expected_spins) in text and repr(odds.expected_profit) in text
    assert len(repr(search)) < 2000


def test_a_chain_beyond_the_budget_is_refused_with_its_size():
    with pytest.raises(StateBudgetError, match=r"more than 1000 states \(budget 1000"):
        live_odds(0.1, 1000, 100, 500, state_budget=1000)
    with pytest.raises(StateBudgetError, match=r"budget 5000"):
        planning_odds(0.1, 100, 20, 80, state_budget=5000)
    assert issubclass(StateBudgetError, RuntimeError)


def test_odds_are_frozen_and_add_up():
    odds = live_odds(0.5, 300, 40, 150, splits="(1,2),(5,8),(23,24)", split_limit=200)
    with pytest.raises(AttributeError):
        odds.states = 0
    assert math.fsum(odds.outcomes.values()) == pytest.approx(1, abs=1e-12)
    assert math.fsum(odds.final_balance.values()) == pytest.approx(1, abs=1e-12)
    variance = math.fsum(p * (b - odds.expected_balance) ** 2 for b, p in odds.final_balance.items())
    assert odds.profit_sd == pytest.approx(math.sqrt(variance), rel=1e-9)
    assert odds.states > 0 and odds.memory_bytes > 0


@pytest.mark.parametrize(
    "call",
    [
        lambda: live_odds(1, 100, 10, 40, splits="(1,2),(2,3)", split_limit=200),
        lambda: planning_odds(1, 100, 10, 50),
        lambda: live_odds(0.1, 1000, 100, 500, state_budget=50),
        lambda: planning_odds(0.1, 100, 20, 80, state_budget=50),
        lambda: vantorel_odds._solver.live(1.0, 100.0, 10.0, 50.0, (0,) * 37, 0, 200.0, 0, 100),  # no splits
        lambda: vantorel_odds.run_profile(1, 100, 10, 40, splits="(1,2),(2,3)", wait=1),
        lambda: vantorel_odds.run_profile(1, 1000, 100, 500, wait=3, work_budget=1000),
        lambda: vantorel_odds._solver.profile(1.0, 100.0, 10.0, 50.0, (0,) * 37, 0, 200.0, 0, 100, 1e9, 1),
    ],
    ids=[
        "live",
        "planning",
        "live-budget",
        "planning-budget",
        "live-invalid",
        "profile",
        "profile-budget",
        "profile-invalid",
    ],
)
def test_solver_keeps_memory_flat_on_success_and_on_errors(call):
    import gc
    import tracemalloc

    def repeat(times):
        for _ in range(times):
            try:
                call()
            except (StateBudgetError, ValueError):
                pass

    repeat(200)
    gc.collect()
    tracemalloc.start()
    try:
        repeat(100)
        gc.collect()
        before = tracemalloc.get_traced_memory()[0]
        repeat(2000)
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 2000 * 8, grown  # far below one object per call
