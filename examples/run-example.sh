#!/usr/bin/env bash
# Runs the whole-map run on the bundled example series (examples/sahel) with
# the orvi program given as the first argument, and says where the result
# images are. The example can be made again (or larger) with
#   orvi-make-example --out DIR [--size W H] [--dates N]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
orvi="${1:-}"
if [[ -z "$orvi" ]]; then
    echo "usage: $0 PATH/TO/orvi [--threads N]" >&2
    exit 2
fi
shift
if [[ ! -x "$orvi" ]]; then
    echo "run-example: $orvi is not an executable (build first: ./build.sh build)" >&2
    exit 1
fi
orvi="$(cd "$(dirname "$orvi")" && pwd)/$(basename "$orvi")"
folder="$here/sahel"

echo "== orvi run on $folder (36 images of 256 x 256 pixels, ten days apart) =="
"$orvi" run -C "$folder" "$@" sahel.ini
echo
echo "Result images (IDA format, one per season quantity) are in $folder/results:"
ls -1 "$folder"/results/*.img | sed 's/^/  /'
echo "Per-pixel messages: $folder/stdout.txt; errors: $folder/stderr.txt."
echo "Look at one with: $orvi info $folder/results/sahel_MaxTime.img"
