# Shared set-up of the two README commands: finds Python 3.12, installs the
# Debian packages a step needs, makes the virtual environment and builds.
# Sourced, not run.

VANTOREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

log() { printf '==> %s\n' "$*" >&2; }

# A Python of the wanted minor version: the setting VANTOREL_PYTHON, then
# pythonX.Y on PATH (if it really runs), then pyenv's copy.
find_python() {
    local minor="${1:-3.12}"
    if [ -n "${VANTOREL_PYTHON:-}" ] && [ "$minor" = "3.12" ]; then
        echo "$VANTOREL_PYTHON"; return 0
    fi
    if command -v "python$minor" >/dev/null 2>&1 && "python$minor" -c 'import sys' >/dev/null 2>&1; then
        command -v "python$minor"; return 0
    fi
    local root candidate
    root="$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")"
    for candidate in "$root"/versions/"$minor".*/bin/"python$minor"; do
        if [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
    done
    echo "Python $minor not found: set VANTOREL_PYTHON or put python$minor on PATH" >&2
    return 1
}

# Installs Debian packages that are missing (needs root or sudo).
ensure_debian_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    log "installing Debian packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# A virtual environment for one interpreter, with the build tools and the test packages.
# Prints the venv's python.
ensure_venv() {
    local python="$1" venv="$2" extras="${3:-}"
    if [ ! -x "$venv/bin/python" ]; then
        log "creating $venv with $python"
        "$python" -m venv "$venv"
    fi
    "$venv/bin/python" -m pip install -q --upgrade pip >/dev/null
    "$venv/bin/python" -m pip install -q "scikit-build-core>=0.10" cmake ninja $extras
    echo "$venv/bin/python"
}

# Builds the wheel of both modules and installs it into the venv.
install_modules() {
    local venv_python="$1"
    log "building and installing both modules with $("$venv_python" -c 'import sys; print(sys.version.split()[0])')"
    "$venv_python" -m pip install -q --no-build-isolation --force-reinstall --no-deps "$VANTOREL_ROOT"
}
