#!/usr/bin/env bash
# The first capture of a fresh process shows the window's own pixels: a window of known content
# (one colour all over), partly covered by another app's window, is captured by 50 fresh
# `tactory call get_app_state` processes, without and with a window manager; every screenshot must
# be that colour.
#   tests/e2e/first-capture.sh path/to/tactory [RUNS]
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
runs=${2:-50}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
command -v galculator >/dev/null || { echo "first-capture: galculator is missing; run scripts/install-deps" >&2; exit 1; }

source "$top/scripts/headless-session.sh"

# The fixture's desktop entry, so that it is an app of its own (dev.tactory.SolidWindow).
scratch=$(mktemp -d)
trap 'session_down; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/applications"
printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Solid Window' \
  "Exec=/usr/bin/python3 $here/fixtures/solid-window.py" >"$scratch/applications/dev.tactory.SolidWindow.desktop"
export XDG_DATA_HOME=$scratch
# Each process captures for itself: through the app agent only the agent's first capture would be
# a first one.
export TACTORY_DISABLE_APP_AGENT_PROXY=1

# The share of the screenshot's pixels within 3 of the colour, from `tactory call` output.
colour_share() {
  /usr/bin/python3 -c '
import base64, json, struct, sys, zlib
colour = bytes.fromhex(sys.argv[1])
result = json.load(sys.stdin)
images = [item for item in result.get("content", []) if item.get("type") == "image"]
if result.get("isError") or not images:
    print("0 no-screenshot"); sys.exit()
png = base64.b64decode(images[0]["data"])
width, height, depth, kind = struct.unpack(">IIBB", png[16:26])
assert depth == 8 and kind in (2, 6), (depth, kind)
channels = 3 if kind == 2 else 4
data, at = b"", 8
while at < len(png):
    length, name = struct.unpack(">I4s", png[at:at + 8])
    if name == b"IDAT": data += png[at + 8:at + 8 + length]
    at += 12 + length
raw, stride = zlib.decompress(data), width * channels
rows, previous = [], bytearray(stride)
for y in range(height):
    kind_of_filter, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        left = line[i - channels] if i >= channels else 0
        up, corner = previous[i], previous[i - channels] if i >= channels else 0
        if kind_of_filter == 1: line[i] = (line[i] + left) & 255
        elif kind_of_filter == 2: line[i] = (line[i] + up) & 255
        elif kind_of_filter == 3: line[i] = (line[i] + (left + up) // 2) & 255
        elif kind_of_filter == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
    rows.append(line)
    previous = line
good = sum(1 for line in rows for x in range(0, stride, channels)
           if all(abs(line[x + c] - colour[c]) <= 3 for c in range(3)))
print("%.4f %dx%d" % (good / (width * height), width, height))' "$1"
}

round() {
  local label=$1 colour=1f8f4f i share wrong=0
  shift
  echo "-- $label"
  session_up "$@"
  session_start /usr/bin/python3 "$here/fixtures/solid-window.py" "$colour"
  session_wait_for_registration "$session_pid"
  # Another app's window over part of it.
  session_start galculator
  session_wait_for_window galculator
  for i in $(seq 1 "$runs"); do
    share=$("$tactory" call get_app_state --args '{"app":"dev.tactory.SolidWindow"}' 2>/dev/null | colour_share "$colour" || true)
    if [ "$(awk -v s="${share%% *}" 'BEGIN {print (s >= 0.99) ? "ok" : "wrong"}')" != ok ]; then
      wrong=$((wrong + 1))
      echo "   capture $i: only ${share%% *} of the pixels are #$colour (${share#* })" >&2
    fi
  done
  echo "   $((runs - wrong)) of $runs fresh-process captures show the window's own pixels"
  session_down
  [ "$wrong" = 0 ] || { echo "first-capture: $wrong of $runs first captures were wrong" >&2; exit 1; }
}

round "without a window manager"
round "with openbox" --wm
echo "first-capture: all passed"
