# Sourced by the tray benchmarks: a private X server with trayer's panel at the top right, both
# added to the caller's `pids` (which its EXIT trap ends), and DISPLAY pointing at it.
start_tray_display() {
    exec 3<> >(:)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
    pids+=($!)
    read -r display <&3
    export DISPLAY=":$display"
    trayer --edge top --align right --widthtype pixel --width 200 --height 24 >/dev/null 2>&1 &
    pids+=($!)
}
