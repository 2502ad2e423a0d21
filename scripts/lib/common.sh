# Shared by scripts/run and scripts/test: install what is missing, then configure
# and build, saying what happens in a line or two each. Sourced, not run.

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# corvel_say <text>: one line of what the script is doing.
corvel_say() {
    printf '==> %s\n' "$*"
}

# corvel_minutes <seconds>: "about N minutes", rounded up.
corvel_minutes() {
    local seconds=$1
    if [ "$seconds" -lt 60 ]; then
        echo "under a minute"
    elif [ "$seconds" -lt 120 ]; then
        echo "about a minute"
    else
        echo "about $(((seconds + 59) / 60)) minutes"
    fi
}

corvel_install_packages() {
    # Once per run of a script, also when one script calls another.
    [ -n "${CORVEL_PACKAGES_CHECKED:-}" ] && return 0
    local wanted missing=()
    mapfile -t wanted < <(grep -v '^\s*#' "$corvel_root/scripts/lib/packages.txt" | sed '/^\s*$/d')
    for package in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        corvel_say "Debian packages: the ${#wanted[@]} that Corvel needs are installed"
        export CORVEL_PACKAGES_CHECKED=1
        return 0
    fi
    corvel_say "Installing ${#missing[@]} missing Debian packages with apt-get: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    local log
    log=$(mktemp)
    # apt and dpkg talk a lot; their words are shown only when they fail.
    if ! { "${sudo[@]}" apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
            --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        rm -f "$log"
        echo "apt-get could not install the packages above" >&2
        return 1
    fi
    rm -f "$log"
    export CORVEL_PACKAGES_CHECKED=1
}

# corvel_build <build dir> <what is built, for the reader> <cmake arguments...>
# Ninja shows its progress on one line in a terminal; elsewhere only warnings and
# errors. The estimate is the steps left times the processor time a step took on
# the machines we measured, shared out over the processors.
corvel_build() {
    local dir=$1 what=$2
    shift 2
    local shown=${dir#"$corvel_root/"}
    corvel_say "Configuring $shown: $what"
    local log
    log=$(mktemp)
    if ! cmake -S "$corvel_root" -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
    local steps jobs type seconds_per_step
    steps=$(ninja -C "$dir" -n 2>/dev/null | grep -c '^\[' || true)
    if [ "$steps" -eq 0 ]; then
        corvel_say "Building: $shown is up to date"
    else
        jobs=$(nproc)
        type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")
        # Processor seconds per step, measured on a clean build of each kind.
        case "$type" in
        Debug) seconds_per_step=7 ;;
        *) seconds_per_step=8 ;;
        esac
        corvel_say "Building $steps steps with $jobs processors: $(corvel_minutes \
            $((steps * seconds_per_step / jobs + 10))), more while other work shares them"
    fi
    local quiet=()
    [ -t 1 ] || quiet=(-- --quiet)
    cmake --build "$dir" "${quiet[@]}"
    # Editors and clang tools look for the compilation database at the root.
    ln -sf "$dir/compile_commands.json" "$corvel_root/compile_commands.json"
}
