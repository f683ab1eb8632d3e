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
# The stop signals are held (blocked, kept pending) while the interpreter starts, until the session's
# handlers take them: a stop in its first milliseconds then gives its one line too (GNU env 9.1 or later).
if env --block-signal=INT true 2>/dev/null; then
    exec env --block-signal=INT,TERM,HUP "$VENV_PYTHON" "$VANTOREL_ROOT/host/session.py" "$@"
fi
exec "$VENV_PYTHON" "$VANTOREL_ROOT/host/session.py" "$@"
