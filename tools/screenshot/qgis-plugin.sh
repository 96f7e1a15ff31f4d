#!/usr/bin/env bash
# The screenshots of the QGIS plugin in the README: QGIS under Xvfb with the
# Orvi provider, the whole-map algorithm run on the example as GeoTIFF (its
# results loaded) and its dialog open.
#   tools/screenshot/qgis-plugin.sh [BUILD]   (BUILD: build/release by default)
# Needs qgis, python3-qgis, xvfb and xauth; writes tools/screenshot/qgis-*.png.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make-example/orvi-make-example" --geotiff --missing 0 --out "$work/sahel" >/dev/null
export HOME="$work/home" ORVI_SHOT_OUT="$work" ORVI_SHOT_EXAMPLE="$work/sahel"
export ORVI_SHOT_PLUGINS="$root/qgis" PYTHONPATH="$build/python" ORVI_PROGRAM="$build/programs/cli/orvi"
mkdir -p "$HOME"
xvfb-run -a -s "-screen 0 1400x900x24" qgis --nologo --noversioncheck --noplugins --code "$here/qgis-plugin.py" \
    >"$work/qgis.log" 2>&1 || { cat "$work/qgis.log" >&2; exit 1; }
cp "$work/qgis-dialog.png" "$work/qgis-layers.png" "$here/"
echo "written: $here/qgis-dialog.png $here/qgis-layers.png"
