# Sourced by scripts/test: what the Wayland tests need to start their headless sway.

# Each Wayland test class starts a compositor of its own (headless sway, and again
# headless KWin). Sway does not run as root, so as root the tests run it as an
# unprivileged user made here and connect to its socket themselves;
# CORVEL_WAYLAND_USER names it. KWin runs as the tests do: it must see which program
# each client is, which another user cannot of a root process.
corvel_prepare_wayland() {
    if ! command -v sway >/dev/null; then
        echo "sway is not installed: the Wayland tests will be skipped"
        return 0
    fi
    [ "$(id -u)" -ne 0 ] && return 0
    local user=corvel-wayland
    if ! id "$user" >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    fi
    export CORVEL_WAYLAND_USER=$user
}
