#!/usr/bin/env bash
# Builds the modules and the core benchmarks in a build folder of their own, then
# prints the native core's time per spin, the planning odds' elimination against
# their sweep, and the estimate against plain Python.
# With BEFORE=<git revision>, builds that revision beside it (with this tree's
# core benchmark) and prints both side by side in one run (bench/side_by_side.py).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${PYTHON:-}" ]; then
  # From a fresh clone: the README commands' set-up (Debian packages, the venv with the build tools).
  . "$ROOT/scripts/common.sh"
  ensure_debian_packages $DEBIAN_BUILD_PACKAGES libbenchmark-dev
  PYTHON=$(ensure_venv "$(find_python 3.12)" "$ROOT/.venv")
fi
BUILD=${BUILD:-$ROOT/build/bench}
PATH=$(dirname "$PYTHON"):$PATH
export PATH

build() {  # source folder, build folder
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$PYTHON" \
    -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$2" >/dev/null
}
build "$ROOT" "$BUILD"

if [ -n "${BEFORE:-}" ]; then
  SOURCE="$ROOT/build/bench-before-source"
  rm -rf "$SOURCE" && mkdir -p "$SOURCE"
  git -C "$ROOT" archive "$BEFORE" | tar -x -C "$SOURCE"
  # The same benchmark for both: this tree's, built against that revision's
  # core (it leaves out what that core lacks).
  cp "$ROOT/bench/bench_core.cpp" "$ROOT/bench/CMakeLists.txt" "$SOURCE/bench/"
  build "$SOURCE" "$ROOT/build/bench-before"
  exec "$PYTHON" "$ROOT/bench/side_by_side.py" "$ROOT/build/bench-before" "$BUILD" --processes "${PROCESSES:-5}"
fi

echo "== native core (Google Benchmark) =="
"$BUILD/bench/vantorel_core_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo
echo "== the simulated run's exact odds: elimination against sweep =="
"$BUILD/bench/vantorel_planning_bench"
echo
echo "== Vantorel_Percentage against plain Python =="
"$PYTHON" "$ROOT/bench/percentage_vs_python.py" "$BUILD"
