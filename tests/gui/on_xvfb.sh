#!/bin/sh
# Runs a graphical test program on a real X server (Xvfb) instead of Qt's
# offscreen platform: the same dialogs as real X11 windows, with a window
# manager's absence and the X server's own fonts and keyboard.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is not installed"; exit 77; }
# -a looks for a free display from -n on; starting from a number of this
# process's own keeps suites that run at the same time off each other's.
exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1280x1024x24" env -u QT_QPA_PLATFORM KX_TEST_REAL_DISPLAY=1 "$@"
