#!/usr/bin/env bash
# Checks the Debian packages in FOLDER (./build.sh package makes them): their
# control data (dpkg-deb --info), that the orvi package holds what it must,
# then unpacks both into a scratch root (dpkg-deb -x, no root rights, nothing
# installed on the machine) and runs the installed orvi --version, its manual
# page, the Python module and the whole-map run on the installed example.
#
#   check-package.sh FOLDER        exit 0 when every check passes
set -euo pipefail
folder=${1:?usage: check-package.sh FOLDER}
fail() { echo "check-package: $*" >&2; exit 1; }

main=$(ls "$folder"/orvi_*_amd64.deb 2>/dev/null | head -1)
[[ -n $main ]] || fail "no orvi_*_amd64.deb in $folder"
mpi=$(ls "$folder"/orvi-mpi_*_amd64.deb 2>/dev/null | head -1 || true)

info=$(dpkg-deb --info "$main")
grep -q "^ Package: orvi$" <<<"$info" || fail "the package is not named orvi"
version=$(dpkg-deb --field "$main" Version)
depends=$(dpkg-deb --field "$main" Depends)
for dep in libgdal libqt6widgets6 python3-numpy; do
    grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
grep -q "mpi" <<<"$depends" && fail "orvi must not depend on MPI: $depends"

contents=$(dpkg-deb --contents "$main" | awk '{print $6}')
for path in ./usr/bin/orvi ./usr/bin/RunOrvi ./usr/bin/TestOrvi \
            ./usr/share/applications/RunOrvi.desktop ./usr/share/icons/hicolor/32x32/apps/orvi.png \
            ./usr/share/man/man1/orvi.1.gz ./usr/share/man/man1/orvi-run.1.gz \
            ./usr/share/orvi/examples/sahel/sahel.ini ./usr/share/orvi/examples/sahel/d01.img \
            ./usr/lib/python3/dist-packages/orvi/__init__.py \
            ./usr/share/qgis/python/plugins/orvi_processing/metadata.txt; do
    grep -qxF "$path" <<<"$contents" || fail "$main lacks $path"
done
grep -q '^./usr/lib/x86_64-linux-gnu/libOrvi.so.1' <<<"$contents" || fail "$main lacks libOrvi.so.1"
grep -q '^./usr/lib/python3/dist-packages/orvi/_orvi.*\.so$' <<<"$contents" || fail "$main lacks the module"
grep -q 'results/.' <<<"$contents" && fail "$main holds results of an earlier run of the example"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$main" "$root"
[[ -n $mpi ]] && dpkg-deb -x "$mpi" "$root"
export LD_LIBRARY_PATH="$root/usr/lib/x86_64-linux-gnu"

out=$("$root/usr/bin/orvi" --version)
[[ $out == "orvi $version"* ]] || fail "orvi --version printed '$out', the package is $version"
echo "installed: $out"
man -l "$root/usr/share/man/man1/orvi-run.1.gz" 2>/dev/null | grep -q -- "--resume" ||
    fail "the manual page of orvi run lacks --resume"
py=$(PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c 'import orvi; print(orvi.__version__)')
[[ $py == "$version"* ]] || fail "orvi.__version__ is '$py', the package is $version"

# The example from the installed paths, in a copy (the installed folder is read-only for users).
work="$root/work"
cp -r "$root/usr/share/orvi/examples/sahel" "$work"
"$root/usr/bin/orvi" run --threads 2 -C "$work" sahel.ini >/dev/null 2>"$root/run.err" ||
    fail "the installed orvi run failed: $(cat "$root/run.err")"
count=$(ls "$work"/results/sahel_*.img | wc -l)
[[ $count -eq 8 ]] || fail "the installed run wrote $count result images, not 8"
if [[ -n $mpi ]]; then
    [[ $(dpkg-deb --field "$mpi" Depends) == *"orvi (= $version)"* ]] || fail "orvi-mpi does not depend on orvi $version"
    "$root/usr/lib/orvi/mpi/orvi" --version | grep -q "^orvi $version" || fail "orvi-mpi --version"
fi
echo "check-package: $(basename "$main")${mpi:+ and $(basename "$mpi")} pass"
