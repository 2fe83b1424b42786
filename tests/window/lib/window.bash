# Shared steps of the window tests: a private Xvfb display, the program's window, captures.
# Usage: source this file with VEXOR, WORK and CLOSE_WINDOW set.

start_display() {
  for number in $(seq 101 199); do
    if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
      Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$number"
      for _ in $(seq 50); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        sleep 0.1
      done
    fi
  done
  echo "FAIL: no Xvfb display could be started"; exit 1
}

stop_display() {
  [ -n "${VEXOR_PID:-}" ] && kill "$VEXOR_PID" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  return 0
}

# Starts vexor with the given arguments and waits for its window; sets WINDOW.
start_vexor() {
  "$VEXOR" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" &
  VEXOR_PID=$!
  WINDOW=$(timeout 20 xdotool search --sync --name '^VEXOR$' | head -1) || true
  [ -n "$WINDOW" ] || { echo "FAIL: the window did not open"; cat "$WORK/err.txt"; exit 1; }
}

# Waits until the program's output contains the text (or fails after the timeout).
wait_output() {
  local text=$1 seconds=${2:-20}
  for _ in $(seq $((seconds * 10))); do
    grep -q -- "$text" "$WORK/out.txt" "$WORK/err.txt" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL: no '$text' in the output"; cat "$WORK/out.txt" "$WORK/err.txt"; exit 1
}

capture() { import -window "$WINDOW" "$WORK/$1"; }

# The colour of picture pixel (x, y) of a capture: the window shows each pixel as 2 x 2.
picture_pixel() {
  convert "$WORK/$1" -format "%[fx:int(255*p{$(( $2 * 2 + 1 )),$(( $3 * 2 + 1 ))}.r)],%[fx:int(255*p{$(( $2 * 2 + 1 )),$(( $3 * 2 + 1 ))}.g)],%[fx:int(255*p{$(( $2 * 2 + 1 )),$(( $3 * 2 + 1 ))}.b)]" info:
}

expect_pixel() {
  local file=$1 x=$2 y=$3 expected=$4 actual
  actual=$(picture_pixel "$file" "$x" "$y")
  [ "$actual" = "$expected" ] || { echo "FAIL: pixel ($x,$y) of $file is $actual, expected $expected"; exit 1; }
}

close_and_wait() {
  "$CLOSE_WINDOW" "$WINDOW"
  local status=0
  wait "$VEXOR_PID" || status=$?
  VEXOR_PID=
  [ "$status" -eq 0 ] || { echo "FAIL: exit status $status after closing the window"; exit 1; }
  grep -q 'Exit at \$' "$WORK/out.txt" || { echo "FAIL: no statistics after closing"; exit 1; }
  [ "$(grep -c 'Exit at \$' "$WORK/out.txt")" -eq 1 ] || { echo "FAIL: statistics printed twice"; exit 1; }
}

# Types keys into the window through the X server, as a person would.
press() { xdotool key --window "$WINDOW" --delay 120 "$@"; }
