#!/usr/bin/env bash
# Starts RunOrvi on a virtual X display with the bundled example's parameter
# file as the last-used one and saves a picture of the screen
# (runorvi.png); then shows the parameter dialog and the image-list dialog on
# their own and saves parameter-dialog.png and list-dialog.png, and the popups
# they open: unsaved-changes.png (leaving a modified set), format-warning.png
# (a message box with a long title) and add-images.png (the image list's Add
# dialog on its first filter). Last, on a copy of the example, it runs Test on
# X,Y, Process All points and Show results as a person would and saves the
# map display (map-display.png), the result figures with their values
# (point-result.png, show-results-point.png) and a result image shown by Show
# results (show-results.png). Everything runs on a virtual display with a
# window manager (openbox), so the windows have their frames.
#
#   tools/screenshot-dialogs.sh [BUILD_FOLDER] [OUTPUT_FOLDER]
#
# BUILD_FOLDER defaults to build/release, OUTPUT_FOLDER to BUILD_FOLDER/screenshots.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
out="${2:-$build/screenshots}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
tool="$build/tools/screenshot/orvi-shoot-dialogs"
runorvi="$build/programs/launcher/RunOrvi"
for program in "$tool" "$runorvi"; do
    if [[ ! -x "$program" ]]; then
        echo "screenshot-dialogs: build first (cmake --build $build --target RunOrvi orvi-shoot-dialogs)" >&2
        exit 1
    fi
done
# A settings store of its own: the example as the last-used parameter file and
# no stored window position.
export XDG_CONFIG_HOME="$(mktemp -d)"
work="$(mktemp -d)"
trap 'rm -rf "$XDG_CONFIG_HOME" "$work"' EXIT
mkdir -p "$XDG_CONFIG_HOME/OrviLab"
printf '[Settings]\nRecent=%s\n' "$root/examples/sahel/sahel.ini" > "$XDG_CONFIG_HOME/OrviLab/Orvi.conf"
unset QT_QPA_PLATFORM
cd "$work"  # RunOrvi's trace files go here
for program in xvfb-run openbox; do
    if ! command -v "$program" >/dev/null; then
        echo "screenshot-dialogs: $program is missing (apt-get install xvfb openbox)" >&2
        exit 1
    fi
done
# The figures work on a copy of the example: Process All points writes its results there.
mkdir -p "$work/sahel/results"
cp "$root"/examples/sahel/*.img "$root"/examples/sahel/sahel.ini "$root"/examples/sahel/sahel.lst "$work/sahel/"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    openbox & wm=$!
    sleep 1
    "$1" & pid=$!
    sleep 3
    "$2" --grab-screen "$3/runorvi.png"
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    "$2" "$3" "$4"
    status=$?
    "$2" --figures "$3" "$5" || status=1
    kill $wm 2>/dev/null || true
    exit $status' _ "$runorvi" "$tool" "$out" "$root/examples/sahel/sahel.ini" "$work/sahel/sahel.ini"
echo "$out/runorvi.png"
