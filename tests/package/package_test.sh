#!/usr/bin/env bash
# The Debian package as a user gets it: built from the plain build folder, its files and
# metadata checked, lintian, desktop-file-validate and appstreamcli run; then extracted
# and started headless from a read-only root, with HOME and the XDG folders in a
# temporary directory.
#   tests/package/package_test.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
fail() { echo "package test: $*" >&2; exit 1; }

deb=$(PANEL_BUILD_DIR="$build" scripts/package)
echo "package: $deb"
work=$(mktemp -d)
sim=""
xvfb=""
cleanup() {
  if [ -n "$sim" ]; then kill -TERM "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill -TERM "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
tree=usr/lib/$multiarch/veltra-panel

# ---- metadata and file list ----
[ "$(dpkg-deb -f "$deb" Package)" = veltra-panel ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6 libqcustomplot libmosquitto1; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library (computed from the binaries): $depends"
done
dpkg-deb -c "$deb" | awk '{ print $6 ($7 ? " " $7 " " $8 : "") }' | sed 's|^\./||' > "$work/files"
expect() { grep -qxF -- "$1" "$work/files" || fail "the package lacks $1"; }
expect "usr/bin/panelhost -> ../lib/$multiarch/veltra-panel/panelhost"
expect "usr/bin/veltra-sim -> ../lib/$multiarch/veltra-panel/veltra-sim"
for file in panelhost veltra-sim corep.uir English.ini lib/libpanelui.so plugins/plugins.ini \
            plugins/simulator/simulator.so plugins/simulator/simulator.ini \
            plugins/scpi_link/scpi_link.so plugins/scpi_link/scpi_link.ini plugins/scpi_link/veltra.map plugins/telemetry/telemetry.ini \
            plugins/routine_plugin/ramp.task; do
  expect "$tree/$file"
done
for page in essentials cadence routine_plugin finetune preparer_plugin facility_plugin console_plugin logger telemetry; do
  expect "$tree/plugins/$page/$page.so"
done
for file in usr/share/applications/io.veltra.panel.desktop \
            usr/share/icons/hicolor/scalable/apps/io.veltra.panel.svg \
            usr/share/metainfo/io.veltra.panel.metainfo.xml \
            usr/share/man/man1/panelhost.1.gz usr/share/man/man1/veltra-sim.1.gz \
            usr/share/doc/veltra-panel/copyright usr/share/doc/veltra-panel/changelog.gz \
            usr/share/doc/veltra-panel/README.md; do
  expect "$file"
done
if grep -v '^usr/\|^$' "$work/files" | grep -q .; then fail "files outside /usr: $(grep -v '^usr/' "$work/files")"; fi

# ---- the Debian tools ----
lintian --fail-on error "$deb" || fail "lintian found errors"
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/io.veltra.panel.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.veltra.panel.metainfo.xml" || fail "appstreamcli validate"
man -l "$root/usr/share/man/man1/panelhost.1.gz" >/dev/null 2>"$work/man.err" || fail "the man page does not format"
[ ! -s "$work/man.err" ] || fail "man page warnings: $(cat "$work/man.err")"

# ---- the extracted panel, from a read-only root ----
home=$work/home
mkdir -p "$home"
find "$root" -printf '%P %s %T@\n' | sort > "$work/root.before"
user_env=(env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state"
          XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8)
mkdir -m 700 "$work/runtime"
# readonly_run replaces the calling (sub)shell, so its process is the program's. As root:
# a private mount namespace with the root bound read-only. Otherwise: the
# root's write permissions taken away, which binds an ordinary user just the same.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  readonly_run() {
    exec unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' \
      sh "$root" "$@"
  }
else
  chmod -R a-w "$root"
  readonly_run() { exec "$@"; }
fi
panelhost=$root/usr/bin/panelhost

# A display of our own, on the first free number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=:$(cat "$work/display")
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $display does not answer"
user_env+=(DISPLAY="$display" QT_QPA_PLATFORM=xcb)
windows() { DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' || true; }

# Starts the extracted panelhost with `arguments`; once its window is up, checks that no
# error popup came with it, keeps a screenshot, runs $on_running, closes it by SIGTERM as
# a desktop logout does, and checks that it ended with status 0 and said nothing.
run_panel() {
  local log=$work/panelhost.log
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb on $display has ended (was it stopped from outside?)"
  (cd "$home" && readonly_run "${user_env[@]}" "$panelhost" "$@") >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 300); do
    windows | grep -qx '"VELTRA Control Panel"' && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  windows | grep -qx '"VELTRA Control Panel"' || fail "panelhost $* showed no window: $(cat "$log")"
  # Every page is loaded and made before the loop runs; a page that fails says so in
  # a popup, which is up by the time the main window has been drawn.
  DISPLAY=$display import -window root "$work/panelhost.png"
  if windows | grep -qx '"Error"'; then fail "panelhost $* showed an error popup: $(cat "$log")"; fi
  if [ -n "${on_running:-}" ]; then "$on_running"; fi
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "panelhost $* ended with status $status after SIGTERM: $(cat "$log")"
  [ ! -s "$log" ] || fail "panelhost $* said: $(cat "$log")"
}

# The simulator (the installed list): its state goes to the temporary state folder.
run_panel
[ -s "$home/state/veltra-panel/simulator_state.ini" ] || fail "no simulator state under \$XDG_STATE_HOME"
# PACKAGE_SHOTS=DIR keeps the screenshots to look at.
if [ -n "${PACKAGE_SHOTS:-}" ]; then cp "$work/panelhost.png" "$PACKAGE_SHOTS/package-simulator.png"; fi

# --instrument tcp: against the extracted veltra-sim, whose state also goes there.
(cd "$home" && exec "${user_env[@]}" "$root/usr/bin/veltra-sim" --listen 127.0.0.1:0) >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q '^listening on' "$work/sim.out" && break; sleep 0.1; done
address=$(sed -n 's/^listening on //p' "$work/sim.out")
[ -n "$address" ] || fail "veltra-sim did not listen: $(cat "$work/sim.out")"
port=${address##*:}
linked() {
  # The link holds a connection to the instrument and has asked it for every page.
  ss -Htnp state established "( dport = :$port )" | grep -q panelhost ||
    fail "panelhost --instrument tcp:$address did not connect to veltra-sim"
}
on_running=linked run_panel --instrument "tcp:$address"
[ ! -e "$home/config/veltra-panel/scpi_link.ini" ] || fail "--instrument changed the link's settings"
if [ -n "${PACKAGE_SHOTS:-}" ]; then cp "$work/panelhost.png" "$PACKAGE_SHOTS/package-link.png"; fi
kill -TERM "$sim"
wait "$sim" || fail "veltra-sim ended badly: $(cat "$work/sim.out")"
sim=""
[ -s "$home/state/veltra-panel/veltra-sim_state.ini" ] || fail "no veltra-sim state under \$XDG_STATE_HOME"

# A wrong --instrument: status 2 and one line saying why, before any window.
status=0
"${user_env[@]}" "$panelhost" --instrument tcp:nowhere >"$work/bad.out" 2>"$work/bad.err" || status=$?
[ "$status" = 2 ] || fail "a bad --instrument ended with status $status, not 2"
[ "$(wc -l <"$work/bad.err")" = 1 ] && grep -q '^panelhost: not an instrument: tcp:nowhere' "$work/bad.err" ||
  fail "a bad --instrument said: $(cat "$work/bad.err")"
"${user_env[@]}" "$panelhost" --version | grep -qx "panelhost $(dpkg-deb -f "$deb" Version)" || fail "--version"
"${user_env[@]}" "$panelhost" --help | grep -q -- '--instrument' || fail "--help"

kill -TERM "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
xvfb=""
# Nothing was written under the extracted root.
chmod -R u+w "$root"
find "$root" -printf '%P %s %T@\n' | sort > "$work/root.after"
diff "$work/root.before" "$work/root.after" || fail "files under the extracted root changed"
echo "package test: passed ($deb)"
