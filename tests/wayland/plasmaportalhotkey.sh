#!/usr/bin/env bash
# The hot key on Plasma, with the desktop's own parts: a headless KWin, the
# xdg-desktop-portal with its KDE backend and kglobalaccel, all on a session bus of this
# test's own. Corvel binds its shortcut through the GlobalShortcuts portal; the desktop
# invoking that shortcut (kglobalaccel's invokeShortcut, what a key press does) opens
# the history, and a second time closes it, as KWin's own window list says.
#
# With ROUNDS it then times that path ROUNDS times (bench/portalhotkeybench.sh): from
# invokeShortcut to the strip mapped in KWin, and back to it gone.
#
# Usage: plasmaportalhotkey.sh CORVEL [ROUNDS]   (as root it runs as $CORVEL_WAYLAND_USER)
set -euo pipefail
corvel=$(readlink -f "$1")
rounds=${2:-}
script=$(readlink -f "${BASH_SOURCE[0]}")

skip() {
    echo "skipped: $*"
    exit 0
}
fail() {
    echo "FAIL: $*"
    [ -n "${work:-}" ] && tail -n 20 "$work/corvel.log" "$work/kwin.log" 2>/dev/null
    exit 1
}

portal_kde=$(ls /usr/lib/*/libexec/xdg-desktop-portal-kde 2>/dev/null | head -n 1)
[ -x /usr/libexec/xdg-desktop-portal ] && [ -n "$portal_kde" ] || skip "xdg-desktop-portal-kde is not installed"
for tool in kwin_wayland kglobalaccel5 dbus-run-session dbus-update-activation-environment gdbus; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

# KWin does not run as root: the whole desktop runs as the tests' unprivileged user.
if [ "$(id -u)" -eq 0 ] && [ -z "${CORVEL_IN_DESKTOP:-}" ]; then
    [ -n "${CORVEL_WAYLAND_USER:-}" ] || skip "KWin does not run as root, and CORVEL_WAYLAND_USER names no user (scripts/test makes one)"
    exec runuser -u "$CORVEL_WAYLAND_USER" -- env CORVEL_IN_DESKTOP=1 PATH="$PATH" \
        dbus-run-session -- bash "$script" "$corvel" $rounds
fi
if [ -z "${CORVEL_IN_DESKTOP:-}" ]; then
    exec env CORVEL_IN_DESKTOP=1 dbus-run-session -- bash "$script" "$corvel" $rounds
fi

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
export XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Corvel" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\nCorvel.OnboardingAcknowledged.v1=true\n' >"$XDG_CONFIG_HOME/Corvel/Corvel.conf"

# Everything this desktop started, the services the bus started for it included, ends
# with the test.
cleanup() {
    for pid in $(pgrep -u "$(id -u)" || true); do
        if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
            kill "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The installed binary carries a file capability that containers refuse to grant; a
# copy has none, and KWin wants its own name.
cp "$(command -v kwin_wayland)" "$XDG_RUNTIME_DIR/kwin_wayland"
QT_QPA_PLATFORM=offscreen "$XDG_RUNTIME_DIR/kwin_wayland" --virtual --no-lockscreen \
    --socket wayland-1 >"$work/kwin.log" 2>&1 &
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/wayland-1" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/wayland-1" ] || fail "KWin did not start"
export WAYLAND_DISPLAY=wayland-1
# The portal's KDE backend is a Qt 5 program without a Wayland plugin here; it needs no
# window for global shortcuts.
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME XDG_DATA_HOME QT_QPA_PLATFORM=offscreen

status=$(QT_QPA_PLATFORM=wayland "$corvel" --status)
grep -qx "  global hot key: yes" <<<"$status" || fail "corvel --status: $status"
grep -q "GlobalShortcuts portal: version 1" <<<"$status" || fail "corvel --status: $status"

QT_QPA_PLATFORM=wayland QT_LOGGING_RULES="corvel.shortcuts.info=true" \
    ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 "$corvel" >"$work/corvel.log" 2>&1 &

call() { gdbus call --session "$@"; }
bound=""
for _ in $(seq 200); do
    if call --dest org.kde.kglobalaccel --object-path /kglobalaccel \
        --method org.kde.KGlobalAccel.allComponents 2>/dev/null | grep -q "/component/corvel'"; then
        bound=$(call --dest org.kde.kglobalaccel --object-path /component/corvel \
            --method org.kde.kglobalaccel.Component.shortcutNames 2>/dev/null || true)
        grep -q "'showHistory'" <<<"$bound" && break
    fi
    sleep 0.1
done
grep -q "'showHistory'" <<<"$bound" || fail "Corvel's shortcut never reached kglobalaccel"
# Corvel hears of the binding after kglobalaccel has it, from the portal's answer.
for _ in $(seq 100); do
    grep -q "The desktop binds showHistory to Meta+Shift+V" "$work/corvel.log" && break
    sleep 0.1
done
grep -q "The desktop binds showHistory to Meta+Shift+V" "$work/corvel.log" ||
    fail "the portal did not take the preferred trigger"

# KWin's own list of windows, from a script it runs.
cat >"$work/windows.js" <<'JS'
var names = [];
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i)
    names.push(clients[i].resourceClass + ":" + clients[i].height);
print("windows " + names.join(","));
JS
runs=0
windows() {
    runs=$((runs + 1))
    local id
    id=$(call --dest org.kde.KWin --object-path /Scripting --method org.kde.kwin.Scripting.loadScript \
        "$work/windows.js" "windows$runs" | tr -dc '0-9')
    call --dest org.kde.KWin --object-path "/$id" --method org.kde.kwin.Script.run >/dev/null
    sleep 0.3
    call --dest org.kde.KWin --object-path /Scripting --method org.kde.kwin.Scripting.unloadScript \
        "windows$runs" >/dev/null
    grep -a "js: windows " "$work/kwin.log" | tail -n 1
}
# The strip is a layer surface there, which KWin names after the program.
shown() { windows | grep -qE "(org\.corvel\.Corvel|corvel):"; }
invoke() {
    call --dest org.kde.kglobalaccel --object-path /component/corvel \
        --method org.kde.kglobalaccel.Component.invokeShortcut showHistory >/dev/null
}

shown && fail "the history was open before the shortcut"
invoke
for _ in $(seq 20); do shown && break; sleep 0.2; done
shown || fail "the shortcut did not open the history: $(windows)"
invoke
for _ in $(seq 20); do shown || break; sleep 0.2; done
shown && fail "the shortcut did not close the history: $(windows)"
echo "passed: the Plasma portal binds Meta+Shift+V, and invoking it opens and closes the history"
[ -n "$rounds" ] || exit 0

# KWin notes when each window comes and goes, in its own clock's milliseconds.
cat >"$work/mapped.js" <<'JS'
workspace.clientAdded.connect(function (c) { print("mapped " + c.resourceClass + " " + Date.now()); });
workspace.clientRemoved.connect(function (c) { print("unmapped " + c.resourceClass + " " + Date.now()); });
JS
id=$(call --dest org.kde.KWin --object-path /Scripting --method org.kde.kwin.Scripting.loadScript \
    "$work/mapped.js" mapped | tr -dc '0-9')
call --dest org.kde.KWin --object-path "/$id" --method org.kde.kwin.Script.run >/dev/null
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
# The time from invoking until KWin's next note of that kind about the strip.
timed() {
    local kind=$1 before start line
    before=$(grep -acE "js: $kind (org\.corvel\.Corvel|corvel) " "$work/kwin.log" || true)
    start=$(now_ms)
    invoke
    for _ in $(seq 1000); do
        line=$(grep -aE "js: $kind (org\.corvel\.Corvel|corvel) " "$work/kwin.log" | sed -n "$((before + 1))p")
        [ -n "$line" ] && break
        sleep 0.005
    done
    [ -n "$line" ] || fail "no $kind note after invoking"
    echo $((${line##* } - start))
}
# What gdbus alone costs: starting it and one call to kglobalaccel.
ping_ms() {
    local start
    start=$(now_ms)
    call --dest org.kde.kglobalaccel --object-path /kglobalaccel --method org.freedesktop.DBus.Peer.Ping >/dev/null
    echo $(($(now_ms) - start))
}
opened=() closed=() pings=()
for _ in $(seq "$rounds"); do
    opened+=("$(timed mapped)")
    sleep 0.3
    closed+=("$(timed unmapped)")
    sleep 0.3
    pings+=("$(ping_ms)")
done
summary() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
        printf "median %d ms, p90 %d ms, worst %d ms (%d rounds)\n",
            v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.999)], v[NR], NR }'
}
echo "invokeShortcut -> strip mapped: $(summary "${opened[@]}")"
echo "invokeShortcut -> strip gone:   $(summary "${closed[@]}")"
echo "gdbus alone (start and one call): $(summary "${pings[@]}")"
