# Sourced by the suites that check the user's side of the desktop; needs session_pids from
# scripts/headless-session.sh.
#   user_window       opens the user's window (support/user_window.py) and waits until it is active
# The user's own window: a plain X window that takes the focus and keeps it, with a selection of its
# own, so the suite sees if anything takes either away.
user_window() {
  session_start /usr/bin/python3 "$top/tests/e2e/support/user_window.py"
  session_wait_for_title user-window
  # The window manager gives the newest window the focus; the suite starts once it has it.
  local i active user
  for i in $(seq 1 50); do
    # Both outputs are read whole before they are compared.
    active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null || true)
    user=$(xwininfo -name user-window 2>/dev/null | awk '/Window id:/ && !found { print $4; found = 1 }' || true)
    [ -n "$user" ] && [[ $active == *"$user"* ]] && return 0
    sleep 0.1
  done
}

