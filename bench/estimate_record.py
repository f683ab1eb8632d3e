"""Records what the simulation functions give on a table of arguments, and the
generator state each call leaves, so that two builds can be held to the same
results bit for bit (a change meant to keep behaviour, such as a new spin loop).

Usage:
  python bench/estimate_record.py record OUT.json   (the installed Vantorel, or
      the one in VANTOREL_MODULE_DIR)
  python bench/estimate_record.py compare A.json B.json

`record` runs each case in the current interpreter; run it once with and once
without VANTOREL_GENERATOR=scalar to cover both paths of the generator (the
setting is stored with the figures, and `compare` pairs records by it).
"""

import contextlib
import hashlib
import io
import json
import os
import random
import sys
from decimal import Decimal
from fractions import Fraction

SEED = 20261222
CHIPS = [0.1, 0.5, 1, 5, 25, 100]

# (base_unit, initial_balance, goal, max_loss): the README's sets, the small
# units that fill the rows, odd units (payouts that are not whole cents, stakes
# whose float sums drift), ints, and values the native path does not take.
PERCENTAGE_CASES = [
    (1, 100, 10, 50),
    (1, 1000, 100, 500),
    (0.5, 1000, 300, 900),
    (0.1, 100, 20, 80),
    (0.1, 1000, 100, 500),
    (0.01, 1000, 100, 500),
    (0.01, 100, 600, 1),
    (0.115, 100, 10, 50),
    (0.3, 100, 10, 50),
    (0.37, 123.46, 17.5, 60),
    (2, 100, 10, 60),
    (0.5, 20, 3, 10),
    (0.25, 1000.5, 99.99, 500.01),
    (0.07, 250, 40, 200),
    (1.5, 1000, 100, 500),
    (3, 1000, 150, 990),
    (0.2, 5000, 20, 4000),
    (5, 100, 10, 50),
    (1, 100, 0, 50),
    (0, 100, 10, 50),
    (3e8, 9.9e11, 2e10, 5e10),
    (0.01, 2e12, 5, 10),
    (Decimal("0.1"), Decimal("100"), Decimal("20"), Decimal("80")),
    (Fraction(1, 2), 100, 10, 50),
    (1, 100.0, 10, 50.0),
    (True, 100, 10, 50),
]
SIMULATOR_CASES = PERCENTAGE_CASES[:17]
SEARCH_CASES = [(1000, 100, 500), (100, 10, 50), (100, 20, 80)]
SLOW_CASES = {(0.01, 100, 600, 1)}  # one estimate of these takes seconds on the Python-draws path


class SubclassedRandom(random.Random):
    pass


class Host:
    def get_base_units(self, casino, table, currency):
        return list(CHIPS)


def state_digest(generator):
    return hashlib.sha256(repr(generator.getstate()).encode()).hexdigest()[:16]


def label(args):
    return repr(tuple(args))


def record():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sys.path[:0] = [os.environ.get("VANTOREL_MODULE_DIR", ""), os.path.join(root, "host")]
    import Vantorel

    Vantorel.Kestrava = Host()
    out = {"generator": os.environ.get("VANTOREL_GENERATOR", ""), "results": {}}
    results = out["results"]
    with contextlib.redirect_stdout(io.StringIO()):
        for args in PERCENTAGE_CASES:
            random.seed(SEED)
            estimate = Vantorel.Vantorel_Percentage(*args)
            results[f"percentage {label(args)}"] = [repr(estimate), state_digest(random)]
            # Python's own draws: a generator the native stream cannot replay.
            if args not in SLOW_CASES:
                drawn = SubclassedRandom(SEED)
                Vantorel.random = drawn
                try:
                    estimate = Vantorel.Vantorel_Percentage(*args)
                finally:
                    Vantorel.random = random
                results[f"percentage, Python's draws {label(args)}"] = [repr(estimate), state_digest(drawn)]
        for args in SIMULATOR_CASES:
            random.seed(SEED)
            outcomes = [Vantorel.Vantorel_Simulator(*args) for _ in range(200)]
            results[f"simulator x200 {label(args)}"] = [
                hashlib.sha256(repr(outcomes).encode()).hexdigest()[:16],
                state_digest(random),
            ]
        for args in SEARCH_CASES:
            random.seed(SEED)
            found = Vantorel.Vantorel_Optimal_Base_Unit("c", "t", "EUR", *args)
            results[f"search {CHIPS} {label(args)}"] = [repr(found), state_digest(random)]
    return out


def compare(a_path, b_path):
    a = json.loads(open(a_path).read())
    b = json.loads(open(b_path).read())
    differ = [k for k in a["results"] if a["results"][k] != b["results"].get(k)]
    missing = [k for k in b["results"] if k not in a["results"]]
    for k in differ:
        print(f"DIFFERS {k}: {a['results'][k]} against {b['results'].get(k)}")
    for k in missing:
        print(f"ONLY IN {b_path}: {k}")
    print(f"{len(a['results']) - len(differ)} of {len(a['results'])} the same ({a['generator'] or 'default'} path)")
    return 1 if differ or missing else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "record":
        with open(sys.argv[2], "w") as f:
            json.dump(record(), f, indent=1, sort_keys=True)
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
