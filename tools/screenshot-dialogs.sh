#!/usr/bin/env bash
# Shows the parameter dialog (on the bundled example's parameter file) and the
# image-list dialog on a virtual X display and saves pictures of them.
#
#   tools/screenshot-dialogs.sh [BUILD_FOLDER] [OUTPUT_FOLDER]
#
# BUILD_FOLDER defaults to build/release, OUTPUT_FOLDER to BUILD_FOLDER/screenshots.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
out="${2:-$build/screenshots}"
tool="$build/tools/screenshot/orvi-shoot-dialogs"
if [[ ! -x "$tool" ]]; then
    echo "screenshot-dialogs: build first (cmake --build $build --target orvi-shoot-dialogs)" >&2
    exit 1
fi
# A settings folder of its own, so the user's stored window position plays no part.
export XDG_CONFIG_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" "$tool" "$out" "$root/examples/sahel/sahel.ini"
