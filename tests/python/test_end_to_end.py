"""Live runs at the simulated table, end to end.

Each case plays a whole run in a fresh interpreter against the stand-in host's
simulated table on a virtual clock, and checks that the run's book balance at
every graph point is the table's own balance (kept from the chips placed and
the payouts made), that the stored run and the mail carry the run's figures,
and that the outcome agrees with the balance. The same cases run for the
strategy module and for its plain-Python form (reference_run), and the two
must play the same run from the same seed.
"""

import importlib.util
import json
from decimal import Decimal
from email import message_from_bytes
from email.policy import default as default_policy
from pathlib import Path

import pytest
import reference_run

HAS_MATPLOTLIB = importlib.util.find_spec("matplotlib") is not None

# The child interpreters import the plain-Python form of the strategy from here.
TESTS_DIR = Path(__file__).resolve().parent

RUN_SOURCE = r'''
import json, os, sys
from decimal import Decimal
import Kestrava, Live_Graph
from kestrava_table import TableLimits, VirtualClock

case = json.loads(sys.argv[1])
clock = VirtualClock()
Kestrava.configure(clock=clock, data_path=case["data"], seed=case["seed"], balance=Decimal(case["balance"]),
                   limits=TableLimits(split=Decimal(case["split_limit"])))
table = Kestrava.open_table("Simulated Casino", "T1")
Live_Graph.output_folder = case["data"]

points = []
class CheckedGraph(Live_Graph.LiveGraph):
    """The host's window, noting the table's own balance at every graph point."""
    def update_graph(self, strategy, xs, ys, stake):
        points.append({"x": xs[-1], "y": repr(ys[-1]), "table": str(table.balance),
                       "ledger": str(table.book_balance()), "on_layout": str(table.stake_on_layout())})
        super().update_graph(strategy, xs, ys, stake)
Live_Graph.LiveGraph = CheckedGraph

os.makedirs(os.path.join(case["data"], "Zephalon_Roulette"), exist_ok=True)
with open(os.path.join(case["data"], "Zephalon_Roulette", "form_data.txt"), "w") as form:
    json.dump({"Vantorel_input": case["splits"], "wait_vantorel": case["wait"]}, form)
os.environ["APPDATA"] = case["data"]

arguments = ("Simulated Casino", "T1", "EUR", case["base_unit"], case["balance_number"], case["goal"],
             case["max_loss"], 0, "player@example.com", "v1", True)
if case["player"] == "module":
    import Vantorel
    Vantorel.time = clock
    Vantorel.Vantorel_Strategy(*arguments)
else:
    import reference_run
    reference_run.time = clock
    reference_run.Vantorel_Strategy(*arguments)

run = Kestrava.run_store().runs()[-1]
print(json.dumps({"points": points, "run": run, "table_balance": str(table.balance),
                  "ledger_balance": str(table.book_balance()), "spins": len(table.spins),
                  "table_spins": [(str(s.staked), str(s.paid)) for s in table.spins],
                  "mail": [str(p) for p in Kestrava.mailer().sent], "chart": str(Live_Graph.last_image)}))
'''

CASES = [
    # seed, splits text, wait, base unit, balance, goal, loss limit, split limit
    pytest.param(1, "", "3", 1, 1000, 100, 500, 200, id="default-splits"),
    pytest.param(7, "(1,2),(5,8),(23,24)", "2", 0.5, 300, 40, 150, 200, id="three-splits-half-unit"),
    pytest.param(11, "(0,1),(2,3)", "0", 0.1, 50.55, 5, 30, 200, id="no-wait-tenth-unit"),
    pytest.param(23, "(1,2),(2,3)", "1", 5, 1000, 300, 900, 40, id="shared-number-split-limit"),
    pytest.param(5, "(17,20)", "4", 2.6, 2000, 150, 1500, 200, id="single-split-odd-unit"),
]


def play(fresh_python, tmp_path, player, seed, splits, wait, base_unit, balance, goal, max_loss, split_limit):
    data = tmp_path / player
    case = {
        "player": player,
        "data": str(data),
        "seed": seed,
        "splits": splits,
        "wait": wait,
        "base_unit": base_unit,
        "balance": repr(balance),
        "balance_number": balance,
        "goal": goal,
        "max_loss": max_loss,
        "split_limit": str(split_limit),
    }
    code = "import sys\nsys.argv[1:] = [" + repr(json.dumps(case)) + "]\n" + RUN_SOURCE
    completed = fresh_python(code, path=[TESTS_DIR], env={"VANTOREL_SENDER_ADDRESS": "desk@vantorel.example"})
    assert completed.returncode == 0, completed.stderr
    return json.loads(completed.stdout.strip().splitlines()[-1])


def cents(text):
    return Decimal(text).quantize(Decimal("0.01"))


@pytest.mark.parametrize("player", ["module", "python"])
@pytest.mark.parametrize("seed,splits,wait,base_unit,balance,goal,max_loss,split_limit", CASES)
def test_run_books_agree_with_the_table(
    fresh_python, tmp_path, player, seed, splits, wait, base_unit, balance, goal, max_loss, split_limit
):
    outcome = play(fresh_python, tmp_path, player, seed, splits, wait, base_unit, balance, goal, max_loss, split_limit)
    points, run = outcome["points"], outcome["run"]

    assert len(points) >= 2
    for point in points:
        assert point["on_layout"] == "0"
        assert cents(repr(float(point["y"]))) == cents(point["table"]) == cents(point["ledger"]), point
    final = run["balance"]
    assert cents(repr(final)) == cents(outcome["table_balance"]) == cents(outcome["ledger_balance"])

    xs, ys = run["series"]
    assert len(xs) == len(ys) == len(points) - 1  # the set-up point is drawn, not stored
    assert ys == [json.loads(p["y"]) for p in points[1:]]
    assert xs == [p["x"] for p in points[1:]]

    initial = round(balance, 2)
    assert run["initial_balance"] == initial and run["goal"] == goal and run["base_unit"] == base_unit
    assert run["strategy"] == "Vantorel" and run["casino"] == "Simulated Casino"
    # The progression step at the end, from the table's own spins: losing stakes since the last win.
    losses = 0
    for staked, paid in reversed(outcome["table_spins"]):
        if Decimal(staked) == 0 or Decimal(paid) > 0:
            break
        losses += 1
    splits_nb = len(splits.split("),(")) if splits else 13
    next_stake = round(2**losses * splits_nb * base_unit, 2)
    expected = reference_run.run_outcome(final, next_stake, initial, goal, max_loss)
    if expected == "Table Limit":
        assert round(next_stake / splits_nb, 2) > split_limit
    assert run["result"] == expected

    (mail_path,) = outcome["mail"]
    message = message_from_bytes(Path(mail_path).read_bytes(), policy=default_policy)
    assert message["From"] == "desk@vantorel.example" and message["To"] == "player@example.com"
    assert run["result"] in message["Subject"]
    body = message.get_content()
    for figure in (
        f"Final balance:   {final}",
        f"Initial balance: {initial}",
        f"Base unit:       {base_unit}",
        f"Duration:        {run['total_time']}",
    ):
        assert figure in body
    if HAS_MATPLOTLIB:
        assert Path(outcome["chart"]).read_bytes().startswith(b"\x89PNG")
    else:  # the Windows run under Wine goes without it (its numpy needs what Wine lacks)
        assert outcome["chart"] == "None"


@pytest.mark.parametrize("seed,splits,wait,base_unit,balance,goal,max_loss,split_limit", CASES[:3])
def test_module_plays_the_same_run_as_the_plain_python_player(
    fresh_python, tmp_path, seed, splits, wait, base_unit, balance, goal, max_loss, split_limit
):
    module = play(fresh_python, tmp_path, "module", seed, splits, wait, base_unit, balance, goal, max_loss, split_limit)
    python = play(fresh_python, tmp_path, "python", seed, splits, wait, base_unit, balance, goal, max_loss, split_limit)
    for key in ("series", "result", "balance", "total_time"):
        assert module["run"][key] == python["run"][key], key
    assert module["spins"] == python["spins"]
