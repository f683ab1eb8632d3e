"""Two builds of the modules side by side in one run: the native core's time
per spin (Google Benchmark, several processes, median and spread) beside the
estimate's own draws alone and the plain native loop with std::mt19937, each
spin loop of the later build forced on each set, Vantorel_Percentage and
Vantorel_Optimal_Base_Unit of each build against the plain-Python algorithm
after the same seed, the path that calls Python's own draws, and the
generator state round-trip of a one-spin run. Checks that both builds and
plain Python give the same estimates and leave the generator in the same state.

Usage: python bench/side_by_side.py BEFORE_BUILD AFTER_BUILD [--processes N]
(a build folder of bench/run.sh: the modules at its top, bench/vantorel_core_bench)
"""

import argparse
import json
import statistics
import subprocess
import sys
import textwrap
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
ROWS = [(1, 100, 10, 50), (1, 1000, 100, 500), (0.5, 1000, 300, 900), (0.1, 100, 20, 80), (0.1, 1000, 100, 500)]
# The core's sets: the module's, and a cent's unit (too slow for plain Python here).
CORE_ROWS = ROWS + [(0.01, 1000, 100, 500)]
PYTHON_DRAWS_ROWS = [(1, 100, 10, 50), (0.1, 100, 20, 80)]
# (base units, (initial_balance, goal, max_loss)): the simulated table's chips, and a small search.
SEARCHES = [([0.1, 0.5, 1, 5, 25, 100], (1000, 100, 500)), ([0.1, 0.5, 1, 2, 5], (100, 10, 50))]
SPIN_LOOPS = ["few_states", "shortfall_rows", "linear_ladder", "one_run"]
SEED = 20261222

# Run in a fresh interpreter per measurement, with one build's modules first
# on the path; prints one JSON line.
MEASURE = textwrap.dedent("""
    import contextlib, io, json, random, sys, time
    # The stand-in host takes its table's defaults from the later build's
    # vantorel_odds, which an earlier build's own copy may lack.
    sys.path[:0] = [{odds_dir!r}]
    import vantorel_odds.table
    del sys.path[0]
    sys.path[:0] = [{module_dir!r}, {host!r}, {tests!r}]
    import Vantorel, reference_simulation

    class SubclassedRandom(random.Random):
        pass

    class Host:
        def get_base_units(self, casino, table, currency):
            return list({base_units!r})

    def best(repeats, call):
        times = []
        for _ in range(repeats):
            start = time.perf_counter()
            result = call()
            times.append(time.perf_counter() - start)
        return min(times), result

    kind, args = {kind!r}, {args!r}
    out = {{}}
    with contextlib.redirect_stdout(io.StringIO()):
        if kind == "native":
            def call():
                random.seed({seed})
                return Vantorel.Vantorel_Percentage(*args), random.random()
            out["time"], out["result"] = best(5, call)
        elif kind == "python_draws":
            def call():
                generator = SubclassedRandom({seed})
                Vantorel.random = generator
                return Vantorel.Vantorel_Percentage(*args), generator.random()
            out["time"], out["result"] = best(1, call)
        elif kind == "search":
            Vantorel.Kestrava = Host()
            def call():
                random.seed({seed})
                return Vantorel.Vantorel_Optimal_Base_Unit("c", "t", "EUR", *args), random.random()
            out["time"], out["result"] = best(5, call)
        elif kind == "round_trip":
            random.seed({seed})
            calls = 2000
            start = time.perf_counter()
            for _ in range(calls):
                Vantorel.Vantorel_Simulator(*args)
            out["time"] = (time.perf_counter() - start) / calls
            out["result"] = random.random()
    print(json.dumps(out))
""")

PLAIN = textwrap.dedent("""
    import json, random, sys, time
    sys.path[:0] = [{tests!r}]
    import reference_simulation as reference

    class SubclassedRandom(random.Random):
        pass

    kind, args = {kind!r}, {args!r}
    generator = SubclassedRandom({seed}) if kind == "python_draws" else random.Random({seed})
    start = time.perf_counter()
    if kind == "search":
        result = reference.optimal_base_unit({base_units!r}, *args, namespace={{"random": generator}})
    else:
        result = reference.percentage(*args, namespace={{"random": generator}})
    elapsed = time.perf_counter() - start
    print(json.dumps({{"time": elapsed, "result": [result, generator.random()]}}))
""")


def run_json(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def measure(build, kind, args, base_units=(), odds_dir=None):
    return run_json(
        MEASURE.format(
            odds_dir=str(odds_dir or build),
            module_dir=str(build),
            host=str(ROOT / "host"),
            tests=str(ROOT / "tests" / "python"),
            base_units=list(base_units),
            kind=kind,
            args=args,
            seed=SEED,
        )
    )


def plain(kind, args, base_units=()):
    return run_json(
        PLAIN.format(tests=str(ROOT / "tests" / "python"), base_units=list(base_units), kind=kind, args=args, seed=SEED)
    )


def core_figures(build, processes):
    """ns per spin by benchmark name, one figure per process."""
    figures = {}
    for _ in range(processes):
        done = subprocess.run(
            [
                str(build / "bench" / "vantorel_core_bench"),
                "--benchmark_filter=BM_SimulatedRuns|BM_SpinLoop|BM_Draws|BM_PlainLoop|BM_Refill",
                "--benchmark_format=json",
                "--benchmark_min_time=0.2",
            ],
            capture_output=True,
            text=True,
            check=True,
        )
        for entry in json.loads(done.stdout)["benchmarks"]:
            if entry.get("error_occurred"):
                continue
            # The per-spin counter comes in seconds; the refill's time in ns.
            value = entry["ns_per_spin"] * 1e9 if "ns_per_spin" in entry else entry["real_time"]
            figures.setdefault(entry["name"], []).append(value)
    return figures


def spread(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f} to {max(values):.2f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before", type=Path)
    parser.add_argument("after", type=Path)
    parser.add_argument("--processes", type=int, default=5)
    options = parser.parse_args()
    builds = {"before": options.before.resolve(), "after": options.after.resolve()}

    # Core benchmarks of both builds, alternating process by process.
    core = {name: {} for name in builds}
    for _ in range(options.processes):
        for name, build in builds.items():
            for bench, values in core_figures(build, 1).items():
                core[name].setdefault(bench, []).extend(values)

    print(
        f"Python {sys.version.split()[0]}, seed {SEED}; {options.processes} processes per build;"
        " ns per spin: median (least to most)"
    )
    print()
    print(
        "| Arguments | ns per spin before | after | after / before | the estimate's own draws alone, ns per spin |"
        " after / draws | plain std::mt19937 loop, ns per spin | after, times faster than that loop |"
    )
    print("|---|---|---|---|---|---|---|---|")

    def suffix_of(args):
        return "unit_{}_balance_{}_goal_{}_loss_{}".format(*(str(a).replace(".", "_") for a in args))

    for args in CORE_ROWS:
        suffix = suffix_of(args)
        before = core["before"][f"BM_SimulatedRuns/{suffix}"]
        after = core["after"][f"BM_SimulatedRuns/{suffix}"]
        draws = core["after"][f"BM_Draws/{suffix}"]
        plain_loop = core["after"][f"BM_PlainLoopWithStdMt19937/{suffix}"]
        print(
            f"| {args} | {spread(before)} | {spread(after)} |"
            f" {statistics.median(after) / statistics.median(before):.2f} | {spread(draws)} |"
            f" {statistics.median(after) / statistics.median(draws):.1f} | {spread(plain_loop)} |"
            f" {statistics.median(plain_loop) / statistics.median(after):.1f}x |"
        )
    print()
    print("Each spin loop of the later build forced (ns per spin, median; - where it cannot play the money):")
    print()
    print("| Arguments | " + " | ".join(SPIN_LOOPS) + " |")
    print("|---|" + "---|" * len(SPIN_LOOPS))
    for args in CORE_ROWS:
        suffix = suffix_of(args)
        cells = []
        for loop in SPIN_LOOPS:
            values = core["after"].get(f"BM_SpinLoop/{loop}/{suffix}")
            cells.append(f"{statistics.median(values):.2f}" if values else "-")
        print(f"| {args} | " + " | ".join(cells) + " |")
    refills = [b for b in core["after"] if b.startswith("BM_Refill/")]
    if refills:
        print()
        print(
            "Block refill (624 words), ns, after: "
            + ", ".join(f"{b.split('/')[1]} {spread(core['after'][b])}" for b in refills)
        )

    print()
    print(
        "| Call | before | after | after / before | plain Python | before: times faster | after: times faster | same |"
    )
    print("|---|---|---|---|---|---|---|---|")
    all_same = True
    cases = (
        [("native", args, ()) for args in ROWS]
        + [("python_draws", args, ()) for args in PYTHON_DRAWS_ROWS]
        + [("search", args, units) for units, args in SEARCHES]
    )
    for kind, args, units in cases:
        measured = {
            name: [measure(build, kind, args, units, builds["after"]) for _ in range(options.processes)]
            for name, build in builds.items()
        }
        reference = plain(kind, args, units)
        results = [m["result"] for ms in measured.values() for m in ms] + [reference["result"]]
        same = all(r == results[0] for r in results)
        all_same = all_same and same
        times = {name: statistics.median(m["time"] for m in ms) for name, ms in measured.items()}
        label = {
            "native": "Vantorel_Percentage",
            "python_draws": "Vantorel_Percentage with Python's own draws (a random.Random subclass)",
            "search": f"Vantorel_Optimal_Base_Unit of {units}",
        }[kind]
        print(
            f"| {label} {args} | {times['before'] * 1e3:.2f} ms | {times['after'] * 1e3:.2f} ms |"
            f" {times['after'] / times['before']:.2f} |"
            f" {reference['time'] * 1e3:.0f} ms | {reference['time'] / times['before']:.0f}x |"
            f" {reference['time'] / times['after']:.0f}x | {'yes' if same else 'NO'} |"
        )

    trips = {
        name: statistics.median(
            measure(build, "round_trip", (5, 100, 10, 65), odds_dir=builds["after"])["time"]
            for _ in range(options.processes)
        )
        for name, build in builds.items()
    }
    print()
    print(
        f"One-spin Vantorel_Simulator(5, 100, 10, 65), mostly the generator state's round trip: "
        f"before {trips['before'] * 1e6:.1f} us, after {trips['after'] * 1e6:.1f} us per call"
    )
    if not all_same:
        print("the builds and plain Python disagree")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
