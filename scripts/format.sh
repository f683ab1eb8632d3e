#!/usr/bin/env bash
# Formats the tree as .clang-format (C++) and pyproject.toml's [tool.ruff]
# (Python) say, or, with --check, fails on any file that is not so formatted
# and on ruff's lint findings. The test command runs it with --check.
#
# Usage: scripts/format.sh [--check]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$VANTOREL_ROOT"

check=0
if [ "${1:-}" = "--check" ]; then check=1; fi

PYTHON="$(find_python 3.12)"
VENV_PYTHON="$(ensure_venv "$PYTHON" .venv "$FORMAT_PACKAGES")"
VENV_BIN="$(dirname "$VENV_PYTHON")"

mapfile -t cpp_files < <(git ls-files -- '*.cpp' '*.hpp' '*.h')
if [ "$check" -eq 1 ]; then
    "$VENV_BIN/clang-format" --dry-run --Werror "${cpp_files[@]}"
    "$VENV_BIN/ruff" format --check --quiet .
    "$VENV_BIN/ruff" check --quiet .
    log "formatting: ${#cpp_files[@]} C++ files and the Python files are formatted"
else
    "$VENV_BIN/clang-format" -i "${cpp_files[@]}"
    "$VENV_BIN/ruff" check --quiet --fix .
    "$VENV_BIN/ruff" format --quiet .
fi
