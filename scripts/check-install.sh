#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR, prefix /usr, as the package does)
# and checks the installed application: its desktop entry and metainfo are valid, and
# the installed executable runs with the build and source folders out of sight, both
# as the browser host and as a window under a virtual display (whose class is the
# application's identifier and whose module is loaded from its installed place).
# Usage: check-install.sh BUILD_DIR SOURCE_DIR APP_ID
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
app_id=$3

stage=$(mktemp -d /tmp/corvanite-install.XXXXXX)
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$stage"
}
trap cleanup EXIT
fail() { echo "install check: $*" >&2; exit 1; }

DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >/dev/null
usr="$stage/root/usr"
for file in bin/corvanite lib/corvanite/corvanite-desktop.so \
            "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
            "share/icons/hicolor/scalable/apps/$app_id.svg" \
            "share/icons/hicolor/48x48/apps/$app_id.png" "share/icons/hicolor/256x256/apps/$app_id.png"; do
  [ -f "$usr/$file" ] || fail "$file was not installed"
done
desktop-file-validate "$usr/share/applications/$app_id.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
  fail "the metainfo is not valid: $(appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml")"
grep -qx "StartupWMClass=$app_id" "$usr/share/applications/$app_id.desktop" || fail "StartupWMClass is not $app_id"
grep -qx "Icon=$app_id" "$usr/share/applications/$app_id.desktop" || fail "Icon is not $app_id"

# Runs a command in the background with the build and source folders replaced by empty
# ones, as if they had been removed: a private mount namespace (a user namespace of its
# own when not root). Each step execs the next, so $! is the command's own process.
hidden_tree() {
  local unshare_words=(unshare --mount)
  [ "$(id -u)" -eq 0 ] || unshare_words+=(--map-root-user)
  exec "${unshare_words[@]}" bash -c '
    mount -t tmpfs none "$1" && mount -t tmpfs none "$2" || exit 90
    shift 2; exec "$@"' hidden "$build" "$source" "$@"
}

home="$stage/home"
mkdir -p "$home"
run_env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" CORVANITE_DATA_DIR="$home/data"
         TMPDIR="$stage")

# Waits up to N seconds for a command to succeed.
wait_for() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The browser host: the page, and one command through it.
serve_out="$stage/serve.out"
hidden_tree "${run_env[@]}" "$usr/bin/corvanite" --serve --port 0 >"$serve_out" 2>"$stage/serve.err" &
children+=($!)
wait_for 60 grep -q 'http://127.0.0.1:' "$serve_out" || fail "the installed --serve printed no address: $(cat "$stage/serve.err")"
address=$(grep -m1 -o 'http://127.0.0.1:[0-9]*' "$serve_out")
token=$(grep -m1 -o '#token=.*' "$serve_out" | cut -d= -f2-)
curl -sf "$address/" | grep -q '<div id="root"' || fail "the installed --serve does not serve the page"
reply=$(curl -sf -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
             -d '{"cmd":"list_projects","args":{}}' "$address/api/invoke")
[ "$reply" = '{"ok":true,"value":[]}' ] || fail "list_projects through the installed --serve answered $reply"
# Ended before the window starts on the same data folder, which one program holds at a time.
kill "${children[-1]}"
wait "${children[-1]}" || true

# The window under a virtual display of its own.
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null && command -v xprop >/dev/null; then
  # Starts an Xvfb of its own (it picks a free display and names it once it takes
  # clients) and the installed window on it.
  start_window() {
    Xvfb -displayfd 1 -screen 0 1400x900x24 -nolisten tcp >"$stage/display" 2>"$stage/xvfb.err" &
    children+=($!)
    wait_for 30 grep -q . "$stage/display" || fail "Xvfb did not start: $(cat "$stage/xvfb.err")"
    display=":$(head -1 "$stage/display")"
    hidden_tree "${run_env[@]}" DISPLAY="$display" "$usr/bin/corvanite" >"$stage/window.out" 2>"$stage/window.err" &
    children+=($!)
  }
  window_id() { DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep '"Corvanite": .* 1280x800' | grep -o '0x[0-9a-f]*' | head -1; }
  window_open() { [ -n "$(window_id)" ]; }
  # Open, or the window gone (it ends at once when it cannot reach the display).
  window_settled() { window_open || ! kill -0 "${children[-1]}" 2>/dev/null; }
  start_window
  wait_for 60 window_settled
  if ! window_open && grep -q 'no display is available' "$stage/window.err"; then
    # On a machine busy with many virtual displays at once, a display Xvfb has just
    # named can refuse its first client; a second server is asked once, and what the
    # first one said is kept for the report.
    first_display="$display: $(cat "$stage/xvfb.err")"
    start_window
    wait_for 60 window_settled
    window_open || fail "the installed window did not open on two virtual displays: $(cat "$stage/window.err") (the first display $first_display; the second: $(cat "$stage/xvfb.err"))"
  fi
  window_open || fail "the installed window did not open: $(cat "$stage/window.err")"
  class=$(DISPLAY="$display" xprop -id "$(window_id)" WM_CLASS)
  [ "$class" = "WM_CLASS(STRING) = \"$app_id\", \"$app_id\"" ] || fail "the window's class is $class"
  icon=$(DISPLAY="$display" xprop -id "$(window_id)" _NET_WM_ICON)
  [[ "$icon" == *"Icon (48 x 48)"* ]] || fail "the window has no icon"
  grep -q "$usr/lib/corvanite/corvanite-desktop.so" "/proc/${children[-1]}/maps" ||
    fail "the window module was not loaded from $usr/lib/corvanite"
fi
echo "install check passed"
