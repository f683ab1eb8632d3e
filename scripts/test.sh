#!/usr/bin/env bash
# Runs every test: the C++ core under GoogleTest and the modules under pytest.
# Does its own set-up on a fresh machine (Debian packages, venv, build).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$VANTOREL_ROOT"

ensure_debian_packages g++ libgtest-dev libbenchmark-dev chromium chromium-driver xvfb xauth
PYTHON="$(find_python 3.12)"
VENV_PYTHON="$(ensure_venv "$PYTHON" .venv "pytest>=8 hypothesis>=6.100 selenium>=4.20")"
install_modules "$VENV_PYTHON"

log "C++ core: GoogleTest"
VENV_BIN="$(dirname "$VENV_PYTHON")"
PATH="$VENV_BIN:$PATH" cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPython_EXECUTABLE="$VENV_PYTHON" -DVANTOREL_BUILD_TESTS=ON -DVANTOREL_WARNINGS_AS_ERRORS=ON >/dev/null
PATH="$VENV_BIN:$PATH" cmake --build build/tests
build/tests/tests/cpp/vantorel_core_tests

log "modules: pytest"
"$VENV_PYTHON" -m pytest tests/python "$@"
