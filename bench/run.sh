#!/bin/sh
# Builds the modules and the core benchmark in a build folder of their own, then
# prints the native core's time per spin and the estimate against plain Python.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PYTHON=${PYTHON:-$ROOT/.venv/bin/python}
BUILD=${BUILD:-$ROOT/build/bench}
PATH=$(dirname "$PYTHON"):$PATH
export PATH

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$PYTHON" \
  -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" >/dev/null

echo "== native core (Google Benchmark) =="
"$BUILD/bench/vantorel_core_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo
echo "== Vantorel_Percentage against plain Python =="
"$PYTHON" "$ROOT/bench/percentage_vs_python.py" "$BUILD"
