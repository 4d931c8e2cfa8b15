# Shared by the set-up, run and test scripts. Source it; do not run it.
set -euo pipefail

VANTOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
# Paths inside the tree are hashed relative to it, so a fresh clone elsewhere (CI) or a
# second work tree reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$VANTOR_ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
JOBS="${JOBS:-$(nproc)}"

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages of scripts/packages.txt (or of the given list) that are missing.
install_packages() {
    local list="${1:-$VANTOR_ROOT/scripts/packages.txt}"
    local missing=()
    while read -r pkg; do
        case "$pkg" in ''|'#'*) continue ;; esac
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < "$list"
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# configure_and_build <build dir> <cmake args...>
configure_and_build() {
    local dir="$1"; shift
    cmake -S "$VANTOR_ROOT" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$JOBS"
}

# step NAME COMMAND...: runs one step of a longer job, its output into $logs (set by the
# caller), and prints one line: the step, ok or FAILED, and its minutes and seconds. A
# failed step shows the end of its log and ends the script.
step_count=0
step() {
    local name="$1"; shift
    local log start rc
    step_count=$((step_count + 1))
    log="$logs/$(printf '%02d' "$step_count")-${name//[^A-Za-z0-9]/_}.log"
    start=$SECONDS
    set +e
    ( set -e; "$@" ) > "$log" 2>&1
    rc=$?
    set -e
    local took=$((SECONDS - start))
    if [ "$rc" = 0 ]; then
        printf '%-34s ok      %2dm%02ds\n' "$name" $((took / 60)) $((took % 60))
        return 0
    fi
    printf '%-34s FAILED  %2dm%02ds (exit %s; %s)\n' "$name" $((took / 60)) $((took % 60)) "$rc" "$log"
    tail -n 40 "$log" | sed 's/^/    /'
    exit 1
}
