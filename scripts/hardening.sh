#!/usr/bin/env bash
# Hardening run of both modules: the sanitizer build under GoogleTest and the
# whole pytest suite, the suite on the other supported interpreters, and the
# fuzzers of the C++ core for a bounded time each. Any sanitizer report, test
# failure or fuzzer finding fails the run. Does its own set-up on a fresh
# Debian machine (packages, one venv per interpreter, one build per step).
#
# Usage: scripts/hardening.sh [--steps LIST] [--fuzz-seconds N] [--update-corpus] [-- PYTEST_ARGS...]
#   --steps LIST      comma-separated subset of: sanitize,interpreters,fuzz,generators,windows
#                     (default: all five); generators = the core tests with the vector kernels
#                     compiled out and on qemu's qemu64 processor (no SSSE3, no AVX2); windows =
#                     scripts/windows.sh, the win_amd64 wheel installed into the official
#                     Windows CPython under Wine and the suite run there against it
#   --fuzz-seconds N  time per fuzz target (default 45, or VANTOREL_FUZZ_SECONDS)
#   --update-corpus   merge what the fuzzers found into fuzz/corpus/<target>/ (a minimised set)
#   PYTEST_ARGS       passed to every pytest run (e.g. -k, -x)
# Environment: VANTOREL_PYTHON (the 3.12 interpreter, as for scripts/test.sh),
#   VANTOREL_INTERPRETERS (default "3.11 3.13"), VANTOREL_FUZZ_SECONDS.
# Exit status: 0 when every step passed, 1 otherwise; a summary with the time
# of each step and the executions of each fuzz target is printed at the end.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$VANTOREL_ROOT"

steps="sanitize,interpreters,fuzz,generators,windows"
fuzz_seconds="${VANTOREL_FUZZ_SECONDS:-45}"
update_corpus=0
pytest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --steps) steps="$2"; shift 2 ;;
        --fuzz-seconds) fuzz_seconds="$2"; shift 2 ;;
        --update-corpus) update_corpus=1; shift ;;
        --) shift; pytest_args=("$@"); break ;;
        *) echo "unknown argument: $1 (see the head of $0)" >&2; exit 2 ;;
    esac
done
wants() { case ",$steps," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

summary=()
failed=0
started_all=$SECONDS

# Runs one named step, timing it; a failing step is recorded and the run goes on.
step() {
    local name="$1"; shift
    local started=$SECONDS status=0
    log "hardening: $name"
    "$@" || status=$?
    local took=$((SECONDS - started))
    if [ "$status" -eq 0 ]; then
        summary+=("PASS  $name (${took}s)")
    else
        summary+=("FAIL  $name (${took}s, status $status)")
        failed=1
    fi
}

# --- (a) AddressSanitizer + UndefinedBehaviorSanitizer --------------------------------------------------

SANITIZER_LOGS="$VANTOREL_ROOT/build/hard-asan/reports"

# A report anywhere (also in a child interpreter a test starts) leaves a log file.
no_sanitizer_reports() {
    local reports
    reports="$(find "$SANITIZER_LOGS" -type f 2>/dev/null | sort)"
    [ -z "$reports" ] && return 0
    echo "sanitizer reports:" >&2
    local report
    for report in $reports; do echo "--- $report" >&2; cat "$report" >&2; done
    return 1
}

# Steps run as conditions, where `set -e` does not apply: every status is kept by hand.
sanitizer_gtest() {
    local status=0
    rm -rf "$SANITIZER_LOGS"; mkdir -p "$SANITIZER_LOGS"
    ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:log_path=$SANITIZER_LOGS/gtest-asan" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$SANITIZER_LOGS/gtest-ubsan" \
        build/hard-asan/tests/cpp/vantorel_core_tests || status=$?
    no_sanitizer_reports || status=1
    return "$status"
}

sanitizer_pytest() {
    local venv_python="$1" status=0
    rm -rf "$SANITIZER_LOGS"; mkdir -p "$SANITIZER_LOGS"
    local preload
    preload="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
    # The interpreter is not built for leak checking (it keeps its objects until
    # exit), so leaks are measured by tests/python/test_leaks.py instead.
    # PYTHONMALLOC=malloc hands every object to the sanitizer's allocator, so a
    # use of a freed object is caught instead of landing in a pooled block.
    # The browser tests stay out: Chromium cannot start with the runtime
    # preloaded (its address space clashes with the shadow memory); they run
    # unsanitized in scripts/test.sh and in the other interpreters' runs.
    # The leak tests stay out too (test_leaks.py and the package's memory test):
    # they count references and memory, which the sanitizer cannot see into
    # (LeakSanitizer is off for the interpreter) and PYTHONMALLOC=malloc with the
    # quarantine only blurs; they run in scripts/test.sh and on 3.11 and 3.13,
    # and here they took most of the step's time.
    LD_PRELOAD="$preload" PYTHONMALLOC=malloc \
    ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:detect_odr_violation=0:log_path=$SANITIZER_LOGS/asan" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$SANITIZER_LOGS/ubsan" \
    VANTOREL_MODULE_DIR="$VANTOREL_ROOT/build/hard-asan" PYTHONPATH="$VANTOREL_ROOT/build/hard-asan" \
        "$venv_python" -m pytest tests/python -q -p no:cacheprovider --ignore=tests/python/test_browser.py \
        --ignore=tests/python/test_leaks.py \
        --deselect=tests/python/test_odds.py::test_solver_keeps_memory_flat_on_success_and_on_errors \
        ${pytest_args[@]+"${pytest_args[@]}"} || status=$?
    no_sanitizer_reports || status=1
    return "$status"
}

if wants sanitize; then
    ensure_debian_packages $DEBIAN_TEST_PACKAGES
    PYTHON312="$(find_python 3.12)"
    VENV312="$(ensure_venv "$PYTHON312" .venv "$TEST_PACKAGES")"
    step "sanitizer build (gcc, ASan+UBSan)" cmake_build build/hard-asan "$VENV312" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_SANITIZE=ON -DVANTOREL_BUILD_TESTS=ON \
        -DVANTOREL_WARNINGS_AS_ERRORS=ON
    step "GoogleTest under ASan+UBSan" sanitizer_gtest
    step "pytest on CPython 3.12 under ASan+UBSan" sanitizer_pytest "$VENV312"
fi

# --- (b) the other interpreters -------------------------------------------------------------------------

interpreter_suite() {
    local minor="$1" python venv_python
    python="$(find_python "$minor")" || return 1
    venv_python="$(ensure_venv "$python" ".venv-$minor" "$TEST_PACKAGES")" || return 1
    cmake_build "build/hard-py$minor" "$venv_python" -DCMAKE_BUILD_TYPE=Release \
        -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_WARNINGS_AS_ERRORS=ON || return 1
    # PYTHONPATH as well, so that child interpreters (python -m vantorel_odds) find the build too.
    VANTOREL_MODULE_DIR="$VANTOREL_ROOT/build/hard-py$minor" PYTHONPATH="$VANTOREL_ROOT/build/hard-py$minor" \
        "$venv_python" -m pytest tests/python -q -p no:cacheprovider ${pytest_args[@]+"${pytest_args[@]}"}
}

# The interpreters' runs share nothing (own venv, build folder and temporary
# folders; Xvfb picks a free display), so they run side by side, each into its
# own log, which is printed when it is done.
interpreter_suites() {
    local minors=($@) pids=() minor i status=0
    mkdir -p build/hard-logs
    for minor in "${minors[@]}"; do
        interpreter_suite "$minor" >"build/hard-logs/py$minor.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!minors[@]}"; do
        minor="${minors[$i]}"
        if wait "${pids[$i]}"; then
            summary+=("PASS  pytest on CPython $minor (side by side)")
        else
            summary+=("FAIL  pytest on CPython $minor, see build/hard-logs/py$minor.log")
            status=1
        fi
        log "pytest on CPython $minor"
        cat "build/hard-logs/py$minor.log" >&2
    done
    return "$status"
}

if wants interpreters; then
    ensure_debian_packages $DEBIAN_BUILD_PACKAGES $DEBIAN_BROWSER_PACKAGES
    step "pytest on CPython ${VANTOREL_INTERPRETERS:-3.11 3.13}" interpreter_suites ${VANTOREL_INTERPRETERS:-3.11 3.13}
fi

# --- (c) fuzzers of the core ----------------------------------------------------------------------------

FUZZ_BUILD="build/hard-fuzz"
fuzz_figures=()

# Runs every target at once, each for the bounded time, over its committed corpus.
run_fuzzers() {
    local targets=() target status=0
    for source in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$source" .cpp)"); done
    local work="$FUZZ_BUILD/runs"
    rm -rf "$work"; mkdir -p "$work"
    local pids=()
    for target in "${targets[@]}"; do
        mkdir -p "fuzz/corpus/$target" "$work/$target/found" "$work/$target/artifacts"
        "$FUZZ_BUILD/fuzz/$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 -timeout=10 \
            -rss_limit_mb=2048 -artifact_prefix="$work/$target/artifacts/" \
            "$work/$target/found" "fuzz/corpus/$target" >"$work/$target/log" 2>&1 &
        pids+=($!)
    done
    local i
    for i in "${!targets[@]}"; do
        target="${targets[$i]}"
        if wait "${pids[$i]}"; then
            local runs
            runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log" | tail -1)"
            fuzz_figures+=("$target: ${runs:-?} executions in ${fuzz_seconds}s, corpus $(ls "fuzz/corpus/$target" | wc -l) files")
        else
            status=1
            fuzz_figures+=("$target: FINDING, see $work/$target/log and $work/$target/artifacts/")
            tail -40 "$work/$target/log" >&2
        fi
    done
    if [ "$update_corpus" -eq 1 ] && [ "$status" -eq 0 ]; then
        for target in "${targets[@]}"; do
            mkdir -p "$work/$target/merged"
            "$FUZZ_BUILD/fuzz/$target" -merge=1 "$work/$target/merged" "fuzz/corpus/$target" \
                "$work/$target/found" >/dev/null 2>&1
            rm -f "fuzz/corpus/$target"/* &&
                cp "$work/$target/merged"/* "fuzz/corpus/$target/" 2>/dev/null || true
        done
    fi
    return "$status"
}

if wants fuzz; then
    ensure_debian_packages $DEBIAN_FUZZ_PACKAGES
    PYTHON312="$(find_python 3.12)"
    VENV312="$(ensure_venv "$PYTHON312" .venv "$TEST_PACKAGES")"
    fuzz_build() {
        local bin
        bin="$(dirname "$VENV312")"
        PATH="$bin:$PATH" cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$VENV312" -DVANTOREL_BUILD_TESTS=OFF \
            -DVANTOREL_FUZZ=ON >/dev/null &&
            PATH="$bin:$PATH" cmake --build "$FUZZ_BUILD" --target fuzzers
    }
    step "fuzzer build (clang-14, libFuzzer+ASan+UBSan)" fuzz_build
    step "fuzzers, ${fuzz_seconds}s each" run_fuzzers
fi

# --- (d) every kernel set -------------------------------------------------------------------------------

# The core tests once with the vector kernels compiled out, and once, as built
# for every machine, on an emulated processor without SSSE3 and AVX2, where the
# run-time choice must fall back.
core_tests_build() {
    local folder="$1"; shift
    local bin
    bin="$(dirname "$VENV312")"
    PATH="$bin:$PATH" cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$VENV312" \
        -DVANTOREL_BUILD_TESTS=ON -DVANTOREL_WARNINGS_AS_ERRORS=ON "$@" >/dev/null &&
        PATH="$bin:$PATH" cmake --build "$folder" --target vantorel_core_tests
}

if wants generators; then
    ensure_debian_packages g++ libgtest-dev qemu-user
    PYTHON312="$(find_python 3.12)"
    VENV312="$(ensure_venv "$PYTHON312" .venv "$TEST_PACKAGES")"
    step "core tests, vector kernels compiled out" eval 'core_tests_build build/hard-scalar \
        -DVANTOREL_VECTOR_KERNELS=OFF && build/hard-scalar/tests/cpp/vantorel_core_tests'
    step "core tests on qemu64 (no SSSE3, no AVX2)" eval 'core_tests_build build/hard-vector &&
        qemu-x86_64 -cpu qemu64 build/hard-vector/tests/cpp/vantorel_core_tests'
fi

# --- (e) the official Windows CPython under Wine -------------------------------------------------------

if wants windows; then
    step "Windows: mingw-w64 wheel, pip-installed, pytest in CPython 3.12 for Windows under Wine" \
        ./scripts/windows.sh -- ${pytest_args[@]+"${pytest_args[@]}"}
fi

log "hardening summary"
for line in "${summary[@]}"; do printf '  %s\n' "$line" >&2; done
for line in ${fuzz_figures[@]+"${fuzz_figures[@]}"}; do printf '  fuzz  %s\n' "$line" >&2; done
printf '  total %ss\n' "$((SECONDS - started_all))" >&2
exit "$failed"
