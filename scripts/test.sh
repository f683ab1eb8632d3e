#!/usr/bin/env bash
# Runs every test: the formatting check, the C++ core under GoogleTest, the modules under pytest, then
# the package check (sdist and wheels on 3.11, 3.12, 3.13) and the hardening run
# (sanitizers, CPython 3.11 and 3.13, bounded fuzzing, Windows under Wine).
# Does its own set-up on a fresh machine (Debian packages, venvs, builds).
#
# Usage: scripts/test.sh [--quick] [PYTEST_ARGS...]
#   --quick   stop after GoogleTest and pytest on 3.12 (skips scripts/package_check.sh and scripts/hardening.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$VANTOREL_ROOT"

quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; shift; fi

PYTHON="$(find_python 3.12)"
ensure_debian_packages $DEBIAN_TEST_PACKAGES
VENV_PYTHON="$(ensure_venv "$PYTHON" .venv "$TEST_PACKAGES")"
install_modules "$VENV_PYTHON"

./scripts/format.sh --check

log "types: mypy --strict"
"$VENV_PYTHON" -m mypy

log "C++ core: GoogleTest"
cmake_build build/tests "$VENV_PYTHON" -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_TESTS=ON \
    -DVANTOREL_WARNINGS_AS_ERRORS=ON
build/tests/tests/cpp/vantorel_core_tests

log "modules: pytest (CPython 3.12, the installed wheel), and the soak's short run of sessions with faults injected"
"$VENV_PYTHON" -m pytest tests/python tests/soak "$@"

log "every kernel capped at plain C++: core tests, simulation and planning (VANTOREL_GENERATOR=scalar)"
VANTOREL_GENERATOR=scalar build/tests/tests/cpp/vantorel_core_tests --gtest_brief=1
scalar_pass=(env VANTOREL_GENERATOR=scalar "$VENV_PYTHON" -m pytest tests/python/test_simulation.py tests/python/test_planning.py "$@")
if [ "$#" -gt 0 ]; then
    pytest_selection_may_miss "${scalar_pass[@]}"
else
    "${scalar_pass[@]}"
fi

if [ "$quick" -eq 0 ]; then
    ./scripts/package_check.sh
    ./scripts/hardening.sh -- "$@"
fi
