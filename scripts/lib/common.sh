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
        echo "about $(((seconds + 30) / 60)) minutes"
    fi
}

# corvel_busy: a note for an estimate when other work keeps the processors busy.
corvel_busy() {
    local load
    load=$(cut -d' ' -f1 /proc/loadavg)
    if [ "${load%.*}" -gt $(($(nproc) / 2)) ]; then
        echo " (more while other work keeps the processors busy)"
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
# errors. The estimate is the steps left times the processor time a step took here,
# over the share of the processors that ninja's jobs get beside the load of the moment.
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
    local steps
    steps=$(ninja -C "$dir" -n 2>/dev/null | grep -c '^\[' || true)
    if [ "$steps" -eq 0 ]; then
        corvel_say "Building: $shown is up to date"
    else
        # Six processor seconds a step, measured on clean builds of each kind.
        local processors jobs load share seconds
        processors=$(nproc)
        jobs=$((processors + 2))
        load=$(cut -d' ' -f1 /proc/loadavg)
        load=${load%.*}
        share=$((processors * 100 * jobs / (jobs + load)))
        seconds=$((steps * 6 * 100 / share + 10))
        corvel_say "Building $steps steps on $processors processors: $(corvel_minutes "$seconds")," \
            "as busy as they are now"
    fi
    local quiet=()
    [ -t 1 ] || quiet=(-- --quiet)
    cmake --build "$dir" "${quiet[@]}"
    # Editors and clang tools look for the compilation database at the root.
    ln -sf "$dir/compile_commands.json" "$corvel_root/compile_commands.json"
}
