#!/usr/bin/env bash
# Starts the staged panelhost in a virtual X display, waits for its window to be
# drawn, keeps a screenshot and fails when the picture is blank.
# usage: screenshot.sh <stage dir> <output png>
set -euo pipefail
stage=$1
out=$(realpath -m "$2")
mkdir -p "$(dirname "$out")"
rm -f "$out"
cd "$stage"
export OUT="$out"
# A configuration directory of its own: no window state kept by an earlier run.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
xvfb-run -a -s "-screen 0 940x700x24" bash -c '
  unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME
  ./panelhost & host=$!
  trap "kill $host 2>/dev/null || true" EXIT
  # Poll (bounded) for the window, then for a picture with more than a few colours.
  for _ in $(seq 1 150); do
    xwininfo -name "VELTRA Control Panel" >/dev/null 2>&1 && break
    kill -0 $host 2>/dev/null || { echo "panelhost ended early" >&2; exit 1; }
    sleep 0.1
  done
  for _ in $(seq 1 50); do
    import -window root "$OUT"
    [ "$(identify -format %k "$OUT")" -gt 30 ] && exit 0
    sleep 0.2
  done
  echo "the screen stayed blank" >&2
  exit 1'
echo "screenshot: $out ($(identify -format '%wx%h, %k colours' "$out"))"
