#!/usr/bin/env bash
# The main job: installs the C++ compiler if it is missing (Debian's g++), builds
# both modules (only when their sources changed) and plays a session with the
# stand-in host. Options are passed on to host/session.py
# (see --help). The session runs in the caller's folder, so a relative
# --data-dir is relative to where the command was started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PYTHON="$(find_python 3.12)" || exit # one line: no CPython 3.12 (1), or a VANTOREL_PYTHON that is none (2)
ensure_debian_packages $DEBIAN_BUILD_PACKAGES # the C++ compiler (as root or through sudo)
VENV_PYTHON="$(ensure_venv "$PYTHON" "$VANTOREL_ROOT/.venv" "$HOST_PACKAGES")"
install_modules "$VENV_PYTHON"
exec "$VENV_PYTHON" "$VANTOREL_ROOT/host/session.py" "$@"
