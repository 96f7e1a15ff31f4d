#!/usr/bin/env bash
# One entry point for developers, CI and first-time users: installs the Debian
# packages Orvi needs (when missing), configures, builds and runs.
#
#   ./build.sh test              build and run the tests (release, then ASan+UBSan, then the package)
#   ./build.sh example           build and run the whole-map run on examples/
#   ./build.sh package           build the Debian packages (build/package/packages/*.deb)
#   ./build.sh qgis-plugin       build the QGIS plugin zip (build/orvi_processing.zip)
#   ./build.sh build [preset]    just build (release by default)
#   ./build.sh bench             build and run the benchmarks
#   ./build.sh fuzz [seconds]    build the fuzz targets and run each for a while
#   ./build.sh deps              only install missing packages
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ clang-14 libclang-rt-14-dev libgtest-dev libgmock-dev
          libbenchmark-dev qt6-base-dev libgl-dev xvfb xauth
          pybind11-dev python3-dev python3-numpy python3-pytest python3-xarray python3-dask
          python3-distributed python3-rioxarray python3-netcdf4 python3-cftime
          poppler-utils libgdal-dev libnetcdf-dev pkg-config gdal-bin time libopenmpi-dev openmpi-bin ccache)

# Only for the tests that need them: QGIS for the Processing plugin's tests,
# dpkg-dev (dpkg-shlibdeps) for the Debian packages.
TEST_PACKAGES=(qgis python3-qgis)
PACKAGE_PACKAGES=(dpkg-dev)

install_missing_packages() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# ccache lets the package build (the release flags without MPI) reuse the
# release build's objects; paths are hashed relative to this folder.
export CCACHE_BASEDIR="$PWD"
compiler_launcher() {
    command -v ccache >/dev/null && echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache" || true
}

build() {
    local preset=$1
    cmake --preset "$preset" $(compiler_launcher) >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
}

run_tests() {
    local preset=$1
    echo "== tests ($preset) =="
    ctest --preset "$preset" -j "$(nproc)" --timeout 600
}

# The Debian packages: orvi from a build without MPI (build/package), and
# orvi-mpi holding the orvi of the release build (built with Open MPI).
package() {
    build release
    cmake --preset package $(compiler_launcher) \
        -DORVI_PACKAGE_MPI_PROGRAM="$PWD/build/release/programs/cli/orvi" >/dev/null
    cmake --build --preset package -j "$(nproc)"
    rm -rf build/package/packages
    (cd build/package && cpack -G DEB >/dev/null)
    ls -1 build/package/packages/*.deb
}

qgis_plugin() {
    rm -f build/orvi_processing.zip
    mkdir -p build
    (cd qgis && find orvi_processing -name __pycache__ -prune -o -type f -print | sort |
        python3 -c 'import sys, zipfile
with zipfile.ZipFile("../build/orvi_processing.zip", "w", zipfile.ZIP_DEFLATED) as z:
    [z.write(line.strip()) for line in sys.stdin]')
    echo "build/orvi_processing.zip"
}

cmd=${1:-test}
shift || true
case "$cmd" in
    deps) install_missing_packages ;;
    build) install_missing_packages; build "${1:-release}" ;;
    test)
        install_missing_packages "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
        build release
        run_tests release
        build asan
        run_tests asan
        package
        echo "== the Debian packages =="
        bash tests/package/check-package.sh build/package/packages
        ;;
    package)
        install_missing_packages "${PACKAGE_PACKAGES[@]}"
        package
        ;;
    qgis-plugin) qgis_plugin ;;
    example)
        install_missing_packages
        build release
        bash examples/run-example.sh build/release/programs/cli/orvi
        ;;
    bench)
        install_missing_packages
        build release
        for b in build/release/bench/*/bench_*; do [[ -x $b ]] && "$b" "$@"; done
        ;;
    fuzz)
        install_missing_packages
        build fuzz
        bash fuzz/run-all.sh "${1:-60}"
        ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
esac
