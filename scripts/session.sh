#!/usr/bin/env bash
# The main job: builds both modules and plays a session with the stand-in host.
# Options are passed on to host/session.py (see --help).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$VANTOREL_ROOT"

PYTHON="$(find_python 3.12)"
VENV_PYTHON="$(ensure_venv "$PYTHON" .venv)"
install_modules "$VENV_PYTHON"
exec "$VENV_PYTHON" host/session.py "$@"
