#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small valid files of every reader (and a few broken ones), so
the fuzzers start from the interesting formats instead of random bytes. Run it
from anywhere; it rewrites only the files it names.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- parameter files -------------------------------------------------------
SAVED = (
    'ImageDir         = "/data/images"\n'
    'WorkDir          = "/data/work"\n'
    'GenericFileName  = "sahel"\n'
    'ListFileName     = "/data/images/series.lst"\n'
    "SmoothWin        = 5\n"
    "PlateauCutOff    = 20\n"
    "SeasonBeginMin   = 1\n"
    "SeasonEndMax     = 365\n"
    "GrowthTimeMin    = 15\n"
    "GrowthTimeMax    = 300\n"
    "ThresholdBegin   = 0.12\n"
    "ThresholdEnd     = 0.25\n"
    "HumpampMin       = 0.3\n"
    "SampleRate       = 10\n"
    "DayOfImage       = 5\n"
    "FirstDaysForLower= 30\n"
    "InitialDate      = 1/1/00\n"
    "ProcBaseLine        = 1\n"
    "ProcOnsetLevel      = 1\n"
    "ProcOnsetTime       = 1\n"
    "ProcMaxLevel        = 1\n"
    "ProcMaxTime         = 1\n"
    "ProcPlateauLevel    = 1\n"
    "ProcPlateauStartTime= 1\n"
    "ProcPlateauEndTime  = 0\n"
)
put("paramfile", "saved.ini", SAVED)
put("paramfile", "saved-crlf.ini", SAVED.replace("\n", "\r\n"))
put("paramfile", "one-line.ini", "SmoothWin=7;PlateauCutOff=9;DEBUG=yes\n")
put("paramfile", "flags.ini",
    "debug = TRUE\nVersion = 10\nProcMaxTime = ONE\nProcBaseLine = NONE\nprocmaxlevel = no\n")
put("paramfile", "strings.ini",
    'ImageDir = ""\nWorkDir = C:\\data\\work\nGenericFileName = "a;b=c"\nSmoothWin = abc\n')
put("paramfile", "reals.ini",
    "MISSING = -9999\nHumpampMin = 1e-3\nThresholdBegin = -.5E+2\nThresholdEnd = 7.\n"
    "HUMPAMPMIN = 1e999\nSAMPLERATE = 99999999999\nDayOfImage = -2147483648\n")
put("paramfile", "dates.ini",
    "InitialDate = 12/31/29\nINITIALDATE = 2/29/1900\nInitialDate = 2004/02/29\n"
    "InitialDate = 13/1/00\nInitialDate = 1/1/0005\n")
put("paramfile", "unknown.ini", "Foo = 12\nBar ; SmoothWin = 4\n= ; =\nSeasonEndMax")
put("paramfile", "many-keys.ini", "".join("SmoothWin = %d\n" % k for k in range(40)))

# --- image lists -----------------------------------------------------------
put("listfile", "list.lst", "Files, A\n1, a.img\n2, missing\n3, b.img\n")
put("listfile", "list-crlf.lst", "Files, A\r\n1, a.img\r\n2, missing\r\n")
put("listfile", "odd.lst", "Files, A\n12,x.img\nno-comma.img\n\n4, \n5,\n6, dir/sub\\c.img\n")
put("listfile", "header-only.lst", "Files, A")
put("listfile", "empty.lst", "")


# --- IDA images --------------------------------------------------------------
def real48(x):
    if x == 0 or math.isnan(x):
        return bytes(6)
    bits = struct.unpack("<Q", struct.pack("<d", x))[0]
    exponent = (bits >> 52) & 0x7FF
    fraction = bits & ((1 << 52) - 1)
    f = fraction >> 13
    if (fraction >> 12) & 1:
        f += 1
        if f >> 39:
            f = 0
            exponent += 1
    out = bytearray(6)
    out[0] = exponent - 894
    for i in range(1, 6):
        out[i] = f & 0xFF
        f >>= 8
    if x < 0:
        out[5] |= 0x80
    return bytes(out)


def ida(height, width, pixels, m=1.0, b=0.0, lower=1, upper=254, missing=255,
        title="Orvi seed"):
    h = bytearray(b" " * 512)
    h[22], h[23], h[183] = 200, 0, 5
    h[30:32] = struct.pack("<h", height)
    h[32:34] = struct.pack("<h", width)
    h[38:118] = title.rjust(80).encode()
    for i, value in enumerate([14.5, -3.25, 1, 1, 0.01, -0.01, 0, 0]):
        h[120 + 6 * i:126 + 6 * i] = real48(value)
    h[168], h[169], h[170] = lower, upper, missing
    h[171:177] = real48(m)
    h[177:183] = real48(b)
    return bytes(h) + bytes(pixels)


put("idaimage", "2x2.img", ida(2, 2, [10, 20, 255, 0]))
put("idaimage", "3x4-scaled.img", ida(3, 4, range(0, 240, 20), m=0.004, b=-0.1))
put("idaimage", "range.img", ida(4, 4, range(0, 256, 16), lower=50, upper=200, missing=0))
put("idaimage", "trailing.img", ida(1, 3, [1, 2, 3]) + b"trailing bytes")
put("idaimage", "truncated.img", ida(8, 8, range(10)))
put("idaimage", "huge-header.img", ida(32767, 32767, range(100)))
put("idaimage", "zero-size.img", ida(0, 5, []))
put("idaimage", "short.img", ida(1, 1, [1])[:200])

# --- text tables -------------------------------------------------------------
put("texttable", "three-by-two.txt", "1 2\n3 4\n5 6\n")
put("texttable", "gaps.txt", "1 2\n\n3 4\n5 6\n\n")
put("texttable", "ragged.txt", "1 2\n3 4 5\n6\n")
put("texttable", "tabs.txt", "  1\t\t-2.5e+003 \r\n  .5\t+7E-1\r\n")
put("texttable", "signal.sig",
    "".join(" %13.6E  %13.6E \n" % (5 + 10 * k, 0.2 + 0.5 * math.exp(-((5 + 10 * k - 200) ** 2) / 3200))
            for k in range(36)).replace("E+0", "E+00").replace("E-0", "E-00"))
put("texttable", "junk.txt", "1 2 abc\n3 4\n")
put("texttable", "empty-first.txt", "\n1 2\n")
put("texttable", "long-line.txt", " ".join(["1.5"] * 3300) + "\n2 3\n")

# --- "PMBI" matrices ---------------------------------------------------------
def pmbi(rows, cols, values):
    return b"PMBI" + struct.pack("<ii", rows, cols) + b"".join(struct.pack("<d", v) for v in values)


put("binmatrix", "2x3.bin", pmbi(2, 3, [1, -2.5, 3e300, float("inf"), float("nan"), -0.0]))
put("binmatrix", "empty.bin", pmbi(0, 0, []))
put("binmatrix", "short.bin", pmbi(4, 4, [1, 2, 3]))
put("binmatrix", "negative.bin", pmbi(-1, 3, [1, 2, 3]))
put("binmatrix", "header-only.bin", b"PMBI\x01\x00")


# --- profiles for ProcessSignal ----------------------------------------------
def code(v):
    return max(8, min(255, int(round((v + 0.5) * 128 + 8))))


def profile(switches, rows, values, params=bytes(9), extra=b""):
    body = bytes([switches, (rows - 1) & 0xFF, (rows - 1) >> 8]) + params + extra
    return body + bytes(values)


hump = [code(0.2 + 0.5 * math.exp(-((5 + 10 * k - 200) ** 2) / 3200)) for k in range(36)]
near = bytes([9, 0, 0, 0, 0, 0, 0, 0, 0])  # SampleRate 10, defaults elsewhere
put("signal", "hump.bin", profile(0, 36, hump, near))
put("signal", "hump-display-15cols.bin", profile(1 | 16, 36, hump, near))
two = [code(0.1 + 0.4 * math.exp(-((5 + 10 * k - 100) ** 2) / 800)
            + 0.3 * math.exp(-((5 + 10 * k - 280) ** 2) / 800)) for k in range(36)]
put("signal", "two-humps.bin", profile(0, 36, two, near))
gappy = list(hump)
for k in (3, 9, 17, 18, 30):
    gappy[k] = 0
put("signal", "missing.bin", profile(0, 36, gappy, near))
put("signal", "specials.bin", profile(0, 12, [1, 2, 3, 5, 6, 7, 0, 100, 120, 140, 130, 110], near))
raw = struct.pack("<iiiiiiii", 16, 8, 20, 360, 10, 250, 25, 48) + bytes([8 + 64])
put("signal", "raw-params.bin", profile(32, 23, hump[::3] + hump[:11], raw[:-1], raw[-1:]))
days = []
for k in range(36):
    days += [24 + 10, hump[k]]
put("signal", "decoded-days.bin", profile(8, 36, days, near))
put("signal", "one-row.bin", profile(0, 1, [100], near))
put("signal", "long.bin", profile(0, 400, (hump * 12)[:400], bytes([0, 0, 0, 0, 0, 0, 0, 0, 0])))


# --- seeds from the bundled example series -----------------------------------
def real48_value(b):
    if b[0] == 0:
        return 0.0
    f = int.from_bytes(b[1:6], "little")
    negative = (f >> 39) & 1
    f &= (1 << 39) - 1
    value = (1 + f / 2.0 ** 39) * 2.0 ** (b[0] - 129)
    return -value if negative else value


EXAMPLE = os.path.join(HERE, "..", "examples", "sahel")
if os.path.isdir(EXAMPLE):
    with open(os.path.join(EXAMPLE, "sahel.ini"), "rb") as f:
        put("paramfile", "example-sahel.ini", f.read())
    with open(os.path.join(EXAMPLE, "sahel.lst"), "rb") as f:
        put("listfile", "example-sahel.lst", f.read())
    with open(os.path.join(EXAMPLE, "sahel.lst")) as f:
        names = [line.split(",", 1)[1][1:].strip() for line in f.read().splitlines()[1:]]
    images = []
    for name in names:
        path = os.path.join(EXAMPLE, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                images.append(f.read())
        else:
            images.append(None)  # a "missing" entry: a date without image
    # The first image cut to its top-left 16 x 16 pixels, header kept.
    first = next(image for image in images if image)
    height, width = struct.unpack("<hh", first[30:34])
    header = bytearray(first[:512])
    header[30:34] = struct.pack("<hh", 16, 16)
    crop = b"".join(first[512 + y * width:512 + y * width + 16] for y in range(16))
    put("idaimage", "example-d01-16x16.img", bytes(header) + crop)
    # Profiles of a few pixels, coded for the signal target.
    for (x, y) in [(1, 1), (128, 128), (60, 200), (230, 30)]:
        values = []
        for image in images:
            if image is None:
                values.append(0)
                continue
            c = image[512 + (y - 1) * width + (x - 1)]
            lower, upper = image[168], image[169]
            if lower <= c <= upper:
                values.append(code(c * real48_value(image[171:177]) + real48_value(image[177:183])))
            else:
                values.append(0)
        params = bytes([9, 0, 7, 0xFB, 0, 0, 0, 0, 0])  # SampleRate 10, seasons 29..345
        put("signal", "example-pixel-%d-%d.bin" % (x, y), profile(0, len(values), values, params))


# --- rasters through GDAL ---------------------------------------------------
# Even first byte: a raster described by the bytes (flags, type, width - 1,
# height - 1, five doubles: scale, offset, nodata, valid min, valid max, then
# the samples). Odd first byte: the rest is a file read as a date.
def described(flags, type_index, width, height, scale, offset, nodata, vmin, vmax, samples):
    return (bytes([flags & 0xFE, type_index, width - 1, height - 1])
            + struct.pack("<5d", scale, offset, nodata, vmin, vmax) + samples)


int16 = lambda values: struct.pack("<%dh" % len(values), *values)
put("gdalraster", "int16-scaled-nodata.bin",
    described(2 | 4 | 8 | 64 | 128, 1, 4, 3, 0.0001, 0.0, -3000, -2000, 10000,
              int16([1234, -3000, 9999, 0, -2000, 5000, 10001, -2001, 7, 8, 9, 10])))
put("gdalraster", "int16-all-nodata.bin",
    described(2 | 4, 1, 5, 2, 0.0001, 0.0, -3000, 0, 0, int16([-3000] * 10)))
put("gdalraster", "byte-plain.bin", described(0, 0, 3, 3, 1, 0, 0, 0, 0, bytes(range(0, 250, 28))))
put("gdalraster", "uint16-valid-min.bin",
    described(16 | 4, 2, 2, 2, 1, 0, 65535, 100, 0, struct.pack("<4H", 0, 100, 65535, 65534)))
put("gdalraster", "int32-offset.bin",
    described(2 | 32, 3, 2, 1, 2.5, -7, 0, 0, 1000, struct.pack("<2i", -2147483648, 2147483647)))
put("gdalraster", "uint32.bin", described(4, 4, 1, 2, 1, 0, 0, 0, 0, struct.pack("<2I", 0, 4294967295)))
put("gdalraster", "float32-nan-inf.bin",
    described(4 | 8, 5, 4, 1, 1, 0, -0.1, -1, 1,
              struct.pack("<4f", float("nan"), float("inf"), -0.1, 0.5)))
put("gdalraster", "float64-overflow.bin",
    described(2, 6, 2, 1, 10.0, 0, 0, 0, 0, struct.pack("<2d", 1e308, -1e300)))
put("gdalraster", "nan-scale.bin", described(2, 1, 1, 1, float("nan"), 0, 0, 0, 0, int16([5])))
put("gdalraster", "big-tiled.bin",
    described(64 | 128, 1, 256, 200, 1, 0, 0, 0, 0, int16(list(range(-50, 50)))))


def gdal_file(name, *arguments):
    """A small raster made by gdal_create (when GDAL's tools are installed)."""
    import shutil
    import subprocess
    import tempfile
    if not shutil.which("gdal_create"):
        return
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "seed.tif")
        subprocess.run(["gdal_create", "-q", *arguments, path], check=True)
        with open(path, "rb") as f:
            data = f.read()
    put("gdalraster", name, b"\x01" + data)
    put("gdalraster", "truncated-" + name, b"\x01" + data[:len(data) // 2])


gdal_file("int16-geotiff.bin", "-of", "GTiff", "-outsize", "20", "10", "-ot", "Int16", "-burn", "1234",
          "-a_nodata", "-3000", "-a_srs", "EPSG:4326", "-a_ullr", "-5", "16", "-4.8", "15.9",
          "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE", "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16")
gdal_file("float32-geotiff.bin", "-of", "GTiff", "-outsize", "7", "5", "-ot", "Float32", "-burn", "0.25",
          "-a_nodata", "nan", "-a_srs", "EPSG:32628", "-a_ullr", "300000", "1700000", "307000", "1695000")
put("gdalraster", "not-a-raster.bin", b"\x01this is not an image\n")
