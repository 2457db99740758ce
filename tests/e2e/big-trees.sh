#!/usr/bin/env bash
# Trees that grow with an app's data, read on a headless desktop: a GTK 3 window of 10,000 labels,
# a 50,000-row list and a list box of 10,000 rows (tests/e2e/fixtures/big-trees.py) show the part
# on screen and a note of what was left out; a spreadsheet with data (LibreOffice Calc) shows its
# visible cells, its name box and formula bar, and answers afterwards as before; a browser
# (firefox-esr, fresh profile, local pages) shows its actions, link texts, cell texts and address
# bar, and not the page of a tab that is not selected. An app that is not installed is skipped
# with a message.
# How fast and how small each read is: bench/linux-app-snapshots.sh.
#   tests/e2e/big-trees.sh path/to/tactory
set -euo pipefail
tactory=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=$top/tests/e2e/fixtures
export TACTORY_DISABLE_APP_AGENT_PROXY=1
# Generous bound of one snapshot: a read that freezes or floods an app takes far longer.
hang_bound=10

source "$top/scripts/headless-session.sh"
session_up --wm
state=$session_state

fail() {
  echo "big-trees: $*" >&2
  exit 1
}

# Snapshot of an app into $state/snapshot, failing when it takes past the hang bound.
snapshot() {
  timeout "$hang_bound" "$tactory" snapshot "$1" >"$state/snapshot" 2>&1 ||
    fail "snapshot of $1 failed or took over ${hang_bound}s: $(head -c 3000 "$state/snapshot")"
}

expect() {
  local what=$1 pattern
  shift
  for pattern in "$@"; do
    grep -Eq -- "$pattern" "$state/snapshot" || { cat "$state/snapshot" >&2; fail "$what lacks $pattern"; }
  done
}

refuse() {
  local what=$1 pattern
  shift
  for pattern in "$@"; do
    if grep -Eq -- "$pattern" "$state/snapshot"; then cat "$state/snapshot" >&2; fail "$what shows $pattern"; fi
  done
}

stop_app() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Starts the fixture of that kind and count, titled "Big KIND", and takes its snapshot.
fixture_snapshot() {
  session_start /usr/bin/python3 "$fixtures/big-trees.py" "$1" "$2"
  fixture=$session_pid
  session_wait_for_title "Big $1"
  session_wait_for_registration "$fixture"
  session_first_contact "$fixture"
  snapshot python3.11
}

# --- GTK 3: a box of 10,000 labels, a tree view of 50,000 rows
fixture_snapshot labels 10000
expect "the window of 10,000 labels" '^[[:space:]]+[0-9]+ label Label 0$' \
  '^Note: The filler shows the part on screen: children 1-[0-9]+ of 10000; scroll it to read others\.$'
refuse "the window of 10,000 labels" 'Label 500$'
echo "   10,000 labels: $(grep -c ' label Label ' "$state/snapshot") labels shown, with a note"
stop_app "$fixture"

fixture_snapshot list 50000
expect "the list of 50,000 rows" '^[[:space:]]+[0-9]+ table column header Name$' '^[[:space:]]+[0-9]+ table cell.* Row 0' \
  '^Note: The table shows the part on screen: rows 1-[0-9]+ of 50000, columns 1-2 of 2; scroll it to read other cells\.$'
refuse "the list of 50,000 rows" 'Row 400\b'
echo "   50,000 rows: $(grep -c ' table cell' "$state/snapshot") cells shown, with a note"
stop_app "$fixture"

fixture_snapshot rows 10000
expect "the list box of 10,000 rows" '^[[:space:]]+[0-9]+ row .*Item 0$' \
  '^Note: The list box shows the part on screen: children 1-[0-9]+ of 10000; scroll it to read others\.$'
refuse "the list box of 10,000 rows" 'Item 300$'
echo "   10,000 list box rows: $(grep -c ' row ' "$state/snapshot") rows shown, with a note"
stop_app "$fixture"

# Answers to one AT-SPI question of the app, in milliseconds for 20 in a row: whether it still
# answers as it did.
answer_ms() {
  local bus=$1 started i
  started=$(date +%s%N)
  for i in $(seq 1 20); do
    gdbus call --address "$AT_SPI_BUS_ADDRESS" --dest "$bus" --object-path /org/a11y/atspi/accessible/root \
      --method org.a11y.atspi.Accessible.GetRole --timeout 5 >/dev/null || { echo 99999; return; }
  done
  echo $(( ($(date +%s%N) - started) / 1000000 ))
}

# --- VCL: a sheet of 2000 rows and 12 columns
if command -v libreoffice >/dev/null 2>&1 && [ -x /usr/lib/libreoffice/program/soffice.bin ]; then
  mkdir -m 700 "$state/office-home"
  /usr/bin/python3 "$fixtures/sheet.py" "$state/data.fods" 2000 12
  HOME=$state/office-home session_start libreoffice --calc --norestore --nologo --nofirststartwizard "$state/data.fods"
  session_wait_for_title "data.fods - LibreOffice Calc" 60
  # The app is the wrapper's soffice.bin.
  children=$(ps -o pid= --ppid "$session_pid" || true)
  office=$(awk 'NR == 1 { print $1 }' <<<"$children")
  [ -n "$office" ] || fail "libreoffice started no soffice.bin"
  session_pids+=("$office")
  session_wait_for_registration "$office"
  sleep 2
  bus=$(session_bus_of "$office")
  rss_before=$(ps -o rss= -p "$office")
  ms_before=$(answer_ms "$bus")
  snapshot "LibreOffice Calc"
  expect "the sheet" '^[[:space:]]+[0-9]+ table Sheet Data$' '^[[:space:]]+[0-9]+ table cell A1 Value: Head0$' \
    '^[[:space:]]+[0-9]+ table cell D6 Value: r5c3$' '^[[:space:]]+[0-9]+ text \(settable, string\) Value: A1$' \
    'scroll bar .*Secondary Actions: decrement Line, increment Line' \
    '^Note: The table "Sheet Data" shows the part on screen: rows 1-[0-9]+ of 1048576, columns 1-[0-9]+ of 16384; scroll it to read other cells\.$'
  refuse "the sheet" 'Value: 0$'
  # Three more reads in one process take the cells asked before.
  call='{"tool":"get_app_state","args":{"app":"LibreOffice Calc"}}'
  timeout $((hang_bound * 3)) "$tactory" call --calls "[$call,$call,$call]" --sleep 0 >"$state/calls" 2>&1 ||
    fail "three get_app_state of the sheet failed: $(head -c 2000 "$state/calls")"
  rss_after=$(ps -o rss= -p "$office")
  ms_after=$(answer_ms "$bus")
  echo "   spreadsheet: $(grep -c ' table cell ' "$state/snapshot") cells shown; the app's RSS $((rss_before / 1024)) MB before, $((rss_after / 1024)) MB after four reads; 20 questions ${ms_before} ms before, ${ms_after} ms after"
  # The reads that froze the app grew it by gigabytes and left it answering nothing.
  [ $((rss_after - rss_before)) -lt $((64 * 1024)) ] || fail "the spreadsheet grew by $(((rss_after - rss_before) / 1024)) MB"
  [ "$ms_after" -lt $((ms_before * 4 + 500)) ] || fail "the spreadsheet answers slower after the reads: ${ms_before} ms, then ${ms_after} ms"
  stop_app "$office"
else
  echo "   (libreoffice-calc is not installed: the spreadsheet case is skipped; apt-get install libreoffice-calc libreoffice-gtk3)"
fi

# --- Gecko: local pages in a fresh profile, no network
if command -v firefox-esr >/dev/null 2>&1; then
  profile=$state/firefox-profile
  mkdir -m 700 "$profile"
  cat >"$profile/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("app.update.enabled", false);
user_pref("network.proxy.type", 1);
user_pref("network.proxy.http", "127.0.0.1");
user_pref("network.proxy.http_port", 9);
user_pref("network.proxy.ssl", "127.0.0.1");
user_pref("network.proxy.ssl_port", 9);
PREFS
  # The first page opens in the selected tab, the second in one behind it.
  HOME=$state GNOME_ACCESSIBILITY=1 session_start firefox-esr --no-remote --profile "$profile" \
    "file://$fixtures/pages/controls.html" "file://$fixtures/pages/second.html"
  browser=$session_pid
  session_wait_for_title "Controls page — Mozilla Firefox" 60
  session_wait_for_registration "$browser"
  sleep 2
  snapshot firefox-esr
  expect "the browser" '^[[:space:]]+[0-9]+ paragraph Read the second page next\.$' \
    '^[[:space:]]+[0-9]+ link \[second page\]\(file://.*second\.html\)$' '^[[:space:]]+[0-9]+ push button Press me$' \
    '^[[:space:]]+[0-9]+ row Apple$' '^3$' '^[[:space:]]+[0-9]+ combo box .*Value: file://.*controls\.html$' \
    '^[[:space:]]+[0-9]+ check box Agree Value: off$'
  refuse "the browser" 'Secondary Actions: .*;;' $'\xef\xbf\xbc' 'Background tab' 'click Ancestor'
  echo "   firefox-esr: actions, links, cells and the address bar read; the tab behind is left out"
  stop_app "$browser"
else
  echo "   (firefox-esr is not installed: the browser case is skipped; apt-get install firefox-esr)"
fi

echo "big-trees: all passed"
