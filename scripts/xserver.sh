#!/usr/bin/env bash
# Starts or stops the X server of the GUI display tests: Xvfb on a free display number with the openbox window
# manager. "start DIR" leaves the display number in DIR/display and the process ids in DIR/*.pid; "stop DIR"
# ends those processes. The display tests' CTest fixture runs both.
set -euo pipefail
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

stop() {
  local pids=()
  for name in wm xvfb; do
    if [ -f "$dir/$name.pid" ]; then
      pids+=("$(cat "$dir/$name.pid")")
      rm -f "$dir/$name.pid"
    fi
  done
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 50); do
      alive=0
      for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
      [ "$alive" = 0 ] && break
      sleep 0.1
    done
    kill -9 "${pids[@]}" 2>/dev/null || true
  fi
  rm -f "$dir/display"
}

case "$cmd" in
start)
  mkdir -p "$dir"
  stop
  rm -f "$dir/display.tmp" "$dir/wm.log"
  # Xvfb picks a free display number itself and writes it to the descriptor once it accepts clients.
  exec 3>"$dir/display.tmp"
  setsid Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 </dev/null &
  echo $! >"$dir/xvfb.pid"
  exec 3>&-
  for _ in $(seq 100); do
    [ -s "$dir/display.tmp" ] && break
    sleep 0.1
  done
  number=$(tr -dc '0-9' <"$dir/display.tmp" || true)
  if [ -z "$number" ]; then
    echo "xserver: Xvfb did not start (see $dir/xvfb.log)" >&2
    stop
    exit 1
  fi
  # The window manager is ready once it has claimed the screen. One that could not reach the new server (seen
  # on a busy machine) is started again; without it the display tests would fail by the dozen for no fault of
  # theirs, so a server without one is not handed out.
  wm_ready=0
  for attempt in 1 2 3; do
    DISPLAY=":$number" setsid openbox --sm-disable >>"$dir/wm.log" 2>&1 </dev/null &
    wm=$!
    echo "$wm" >"$dir/wm.pid"
    for _ in $(seq 100); do
      if DISPLAY=":$number" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        wm_ready=1
        break
      fi
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
    [ "$wm_ready" = 1 ] && break
    echo "xserver: the window manager did not come up on :$number (try $attempt, see $dir/wm.log)" >&2
    kill "$wm" 2>/dev/null || true
    sleep 0.5
  done
  if [ "$wm_ready" != 1 ]; then
    stop
    exit 1
  fi
  echo "$number" >"$dir/display"
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
