# Sourced by the README commands: starts a private Xvfb on a free display and exports DISPLAY.
# The server is stopped when the calling script exits.
gm_start_xvfb() {
    local n=90
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do
        n=$((n + 1))
    done
    Xvfb ":${n}" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    GM_XVFB_PID=$!
    trap 'kill "$GM_XVFB_PID" 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do
        xdpyinfo -display ":${n}" >/dev/null 2>&1 && break
        sleep 0.1
    done
    export DISPLAY=":${n}"
}
