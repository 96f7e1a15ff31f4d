"""Profiles per second of orvi.detect_stack on a synthetic series.

Makes the whole-map benchmark's series (1000 x 1000 pixels, 36 dates ten days
apart, one date listed as missing) with orvi-make-example, reads its IDA
images into one uint8 array (dates, lines, columns) and times detect_stack
on it, decoding the bytes with the images' scale, offset and invalid codes,
once per thread count. Compare with bench_wholemap, the same detection in the
C++ whole-map run.

    bench_python [--size W H] [--dates N] [--threads 1,2] [--keep]
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

import orvi


def real48(raw):
    if raw[0] == 0:
        return 0.0
    fraction = int.from_bytes(raw[1:6], "little") & ((1 << 39) - 1)
    value = math.ldexp((1 << 39) + fraction, raw[0] - 129 - 39)
    return -value if raw[5] & 0x80 else value


def read_header(path):
    with open(path, "rb") as f:
        header = f.read(512)
    return {
        "height": int.from_bytes(header[30:32], "little", signed=True),
        "width": int.from_bytes(header[32:34], "little", signed=True),
        "lower": header[168], "upper": header[169],
        "m": real48(header[171:177]), "b": real48(header[177:183]),
    }


def read_series(folder, name):
    """The list's images as one uint8 array; a list entry that is not a file
    is a date with every pixel invalid."""
    with open(os.path.join(folder, name + ".lst")) as f:
        entries = [line.split(",", 1)[1].strip() for line in f.read().splitlines()[1:] if "," in line]
    paths = [os.path.join(folder, e) for e in entries]
    ref = read_header(next(p for p in paths if os.path.isfile(p)))
    invalid = 0 if ref["lower"] > 0 else 255
    stack = np.full((len(paths), ref["height"], ref["width"]), invalid, dtype=np.uint8)
    for k, path in enumerate(paths):
        if os.path.isfile(path):
            stack[k] = np.fromfile(path, dtype=np.uint8, offset=512,
                                   count=ref["height"] * ref["width"]).reshape(ref["height"], ref["width"])
    nodata = [c for c in range(256) if not ref["lower"] <= c <= ref["upper"]]
    return stack, ref, nodata


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--make-example", required=True, help="path of orvi-make-example")
    parser.add_argument("--size", nargs=2, type=int, default=[1000, 1000], metavar=("W", "H"))
    parser.add_argument("--dates", type=int, default=36)
    parser.add_argument("--threads", default="1,2")
    parser.add_argument("--keep", action="store_true")
    args, rest = parser.parse_known_args()
    unknown = [a for a in rest if not a.startswith("--benchmark_")]  # options of the other benchmarks
    if unknown:
        parser.error("unknown arguments: " + " ".join(unknown))
    thread_counts = [int(t) for t in args.threads.split(",")]

    folder = tempfile.mkdtemp(prefix="orvi-bench-python-")
    try:
        started = time.perf_counter()
        subprocess.run([args.make_example, "--out", folder, "--name", "bench", "--size", str(args.size[0]),
                        str(args.size[1]), "--dates", str(args.dates)], check=True, stdout=subprocess.DEVNULL)
        made = time.perf_counter() - started
        started = time.perf_counter()
        stack, ref, nodata = read_series(folder, "bench")
        read = time.perf_counter() - started
        params = orvi.Params.load(os.path.join(folder, "bench.ini"))
        pixels = stack.shape[1] * stack.shape[2]
        print("detect_stack: %d x %d pixels, %d dates (uint8, decoded with scale, offset and nodata), "
              "series made in %.2f s, read in %.2f s" % (stack.shape[2], stack.shape[1], stack.shape[0], made, read))
        print("%8s %8s %8s %12s %12s %14s %9s" % ("threads", "run s", "cpu s", "pixels/s", "processed/s",
                                                  "pixels/cpu-s", "speed-up"))
        single = None
        for threads in thread_counts:
            cpu = time.process_time()
            started = time.perf_counter()
            _, counts = orvi.detect_stack(stack, None, params, threads=threads, scale=ref["m"], offset=ref["b"],
                                          nodata=nodata, return_counts=True)
            seconds = time.perf_counter() - started
            cpu = time.process_time() - cpu
            rate = pixels / seconds
            single = rate if threads == 1 else single
            print("%8d %8.2f %8.2f %12.0f %12.0f %14.0f %8.2fx" % (
                threads, seconds, cpu, rate, counts["processed"] / seconds, pixels / cpu,
                rate / single if single else 0.0))
        print("(pixels/s is wall-clock and needs idle cores; pixels/cpu-s is what one core does;\n"
              " bench_wholemap prints the same figures for the C++ whole-map run)")
        if args.keep:
            print("series kept in " + folder)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
