#!/usr/bin/env bash
# Two private sessions side by side: each answers on its own display and sound
# server, exec passes exit codes through, and stop leaves no process, socket or
# runtime dir behind (and may be repeated).
set -euo pipefail

session=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/session
work=$(mktemp -d "${TMPDIR:-/tmp}/vorlo-lifecycle.XXXXXX")
a=$work/a
b=$work/b
cleanup() {
    "$session" stop "$a" || true
    "$session" stop "$b" || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
in_session() { "$session" exec "$1" -- "${@:2}"; }

"$session" start "$a"
"$session" start "$b"

display_a=$(in_session "$a" printenv DISPLAY)
display_b=$(in_session "$b" printenv DISPLAY)
[[ $display_a != "$display_b" ]] || fail "both sessions use display $display_a"
for dir in "$a" "$b"; do
    in_session "$dir" xdpyinfo >/dev/null || fail "X server of $dir does not answer"
    [[ $(in_session "$dir" pactl get-default-source) == vorlo_mic1 ]] || fail "PulseAudio of $dir is not ours"
done

# Each session has its own sound server: a mute in one is not seen in the other.
in_session "$a" pactl set-source-mute vorlo_mic1 1
[[ $(in_session "$a" pactl get-source-mute vorlo_mic1) == "Mute: yes" ]] || fail "mute did not stick"
[[ $(in_session "$b" pactl get-source-mute vorlo_mic1) == "Mute: no" ]] || fail "sessions share a sound server"

status=0
in_session "$a" sh -c 'exit 7' || status=$?
((status == 7)) || fail "exec returned $status instead of 7"

# A service that the bus started must end with the session.
mkdir -p "$a/data/dbus-1/services"
printf '[D-BUS Service]\nName=org.vorlo.Lingerer\nExec=/bin/sleep 599\n' \
    >"$a/data/dbus-1/services/org.vorlo.Lingerer.service"
# It never takes its name, so the call times out; the process stays.
in_session "$a" dbus-send --session --print-reply --reply-timeout=500 --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.StartServiceByName string:org.vorlo.Lingerer uint32:0 \
    >/dev/null 2>&1 || true
lingerer=
for _ in $(seq 50); do
    lingerer=$(pgrep -f -x '/bin/sleep 599' -s "$(awk '$1 == "dbus" { print $2 }' "$a/pids")" || true)
    [[ -n $lingerer ]] && break
    sleep 0.1
done
[[ -n $lingerer ]] || fail "the bus did not start the activatable service"
lingerer_start=$(awk '{ print $22 }' "/proc/$lingerer/stat")
echo "lingerer $lingerer $lingerer_start" >>"$work/pids-a.extra"

cp "$a/pids" "$work/pids-a"
cp "$b/pids" "$work/pids-b"
runtime_a=$(<"$a/runtime")
runtime_b=$(<"$b/runtime")
"$session" stop "$a"
"$session" stop "$b"
"$session" stop "$a" || fail "a second stop failed"

# A recorded process counts as alive when its id still has the recorded start time.
check_stopped() { # PIDS-FILE...
    local name pid start stat fields
    while read -r name pid start; do
        [[ -r /proc/$pid/stat ]] || continue
        stat=$(<"/proc/$pid/stat") || continue
        read -r -a fields <<<"${stat##*) }"
        [[ ${fields[0]} == Z || ${fields[19]} != "$start" ]] || fail "$name (pid $pid) survived stop"
    done < <(cat "$@")
}
check_stopped "$work/pids-a" "$work/pids-a.extra" "$work/pids-b"

for dir in "$a" "$b"; do
    [[ ! -e $dir/env && ! -e $dir/pids ]] || fail "stop left env or pids in $dir"
done
for path in "$runtime_a" "$runtime_b"; do
    [[ ! -e $path ]] || fail "stop left $path behind"
done
# The display may already serve another session started meanwhile (other
# tests run in parallel): only a lock that still names our X server, or a
# socket without any lock made while ours ran (another server's socket is
# newer than our records), was left behind by this one.
for pair in "${display_a#:} $(awk '$1 == "xvfb" { print $2 }' "$work/pids-a")" \
    "${display_b#:} $(awk '$1 == "xvfb" { print $2 }' "$work/pids-b")"; do
    read -r number xpid <<<"$pair"
    lock=/tmp/.X$number-lock
    if [[ -e $lock ]]; then
        [[ $(tr -dc 0-9 <"$lock") != "$xpid" ]] || fail "stop left $lock behind"
    elif [[ -e /tmp/.X11-unix/X$number && ! /tmp/.X11-unix/X$number -nt $work/pids-a ]]; then
        fail "stop left /tmp/.X11-unix/X$number behind"
    fi
done
if in_session "$a" true 2>/dev/null; then fail "exec ran in a stopped session"; fi

# A window manager that dies right at its start (xfwm4 does now and then under
# Xvfb) is started again: "openbox" on the PATH is the dying one first, then
# the real one. One that dies at every start fails the start, leaving nothing.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$work/once" "$work/always"
cat >"$work/once/openbox" <<EOF
#!/usr/bin/env bash
if mkdir "$work/once/died" 2>/dev/null; then exec "$here/dying-wm"; fi
PATH=$PATH exec openbox "\$@"
EOF
printf '#!/bin/sh\nexec "%s/dying-wm"\n' "$here" >"$work/always/openbox"
chmod +x "$work/once/openbox" "$work/always/openbox"

c=$work/c
PATH=$work/once:$PATH VORLO_WM=openbox "$session" start "$c" 2>"$work/c.err" ||
    fail "the session did not survive its window manager's death: $(cat "$work/c.err")"
grep -q "is gone while the session starts (X Error of failed request:  BadGC" "$work/c.err" ||
    fail "the window manager's death went unreported: $(cat "$work/c.err")"
[[ $(awk '$1 == "wm"' "$c/pids" | wc -l) == 1 ]] || fail "the dead window manager is still recorded"
read -r _ wm_pid _ < <(awk '$1 == "wm"' "$c/pids")
[[ $(cat "/proc/$wm_pid/comm" 2>/dev/null) == openbox ]] || fail "the recorded window manager is not the new openbox"
in_session "$c" "$here/../../scripts/session.d/selection-owner" WM_S0 >/dev/null || fail "nobody owns WM_S0"
in_session "$c" sh -c 'xprop -root _NET_CLIENT_LIST | grep -q "window id"' || fail "the new openbox manages no panel"
cp "$c/pids" "$work/pids-c"
"$session" stop "$c"
check_stopped "$work/pids-c"

d=$work/d
if PATH=$work/always:$PATH VORLO_WM=openbox "$session" start "$d" 2>"$work/d.err"; then
    fail "a session whose window manager always dies started"
fi
grep -q "openbox died at each of 3 starts" "$work/d.err" || fail "no reason given: $(cat "$work/d.err")"
[[ ! -e $d/pids && ! -e $d/env ]] || fail "the failed start left its records in $d"

echo "lifecycle: two sessions on $display_a and $display_b started and stopped cleanly; a dying window manager was restarted"
