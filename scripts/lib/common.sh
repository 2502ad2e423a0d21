# Shared by scripts/run and scripts/test: install what is missing, then configure
# and build. Sourced, not run.

corvel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

corvel_install_packages() {
    local wanted missing=()
    mapfile -t wanted < <(grep -v '^\s*#' "$corvel_root/scripts/lib/packages.txt" | sed '/^\s*$/d')
    for package in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# corvel_build <build dir> <cmake arguments...>
corvel_build() {
    local dir=$1
    shift
    cmake -S "$corvel_root" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
    # Editors and clang tools look for the compilation database at the root.
    ln -sf "$dir/compile_commands.json" "$corvel_root/compile_commands.json"
}
