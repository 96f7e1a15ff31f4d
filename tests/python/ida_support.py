"""Reading IDA images and image lists in the tests, by the file format alone
(independent of the library's own reader)."""

import math
import os

import numpy as np

HEADER_SIZE = 512


def real48(raw):
    """The value of a 6-byte Real48 number."""
    exponent = raw[0]
    if exponent == 0:
        return 0.0
    fraction = int.from_bytes(raw[1:6], "little") & ((1 << 39) - 1)
    value = math.ldexp((1 << 39) + fraction, exponent - 129 - 39)
    return -value if raw[5] & 0x80 else value


class IdaImage:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        header = data[:HEADER_SIZE]
        self.height = int.from_bytes(header[30:32], "little", signed=True)
        self.width = int.from_bytes(header[32:34], "little", signed=True)
        self.lower, self.upper, self.missing = header[168], header[169], header[170]
        self.m = real48(header[171:177])
        self.b = real48(header[177:183])
        pixels = np.frombuffer(data, dtype=np.uint8, count=self.height * self.width,
                               offset=HEADER_SIZE)
        self.pixels = pixels.reshape(self.height, self.width)

    def valid(self):
        return (self.pixels >= self.lower) & (self.pixels <= self.upper)

    def decoded(self, m=None, b=None, lower=None, upper=None):
        """Values of the pixel bytes (NaN where missing), decoded with this
        image's coding or with the one given: c * m + b, one rounding each."""
        m = self.m if m is None else m
        b = self.b if b is None else b
        lower = self.lower if lower is None else lower
        upper = self.upper if upper is None else upper
        c = self.pixels.astype(np.float64)
        values = c * m + b
        values[(self.pixels < lower) | (self.pixels > upper)] = np.nan
        return values


def read_list(path):
    """The image names of an image list file ("Files, A" then "n, name")."""
    with open(path) as f:
        lines = f.read().splitlines()
    names = []
    for line in lines[1:]:
        if "," in line:
            names.append(line.split(",", 1)[1].strip())
    return names


def load_series(folder, list_name):
    """The images of a list as a stack of values (dates, lines, columns),
    decoded with the coding of the first image that loads; a list entry that
    is not a file gives a date missing everywhere. Also returns the images."""
    images = []
    for name in read_list(os.path.join(folder, list_name)):
        path = os.path.join(folder, name)
        images.append(IdaImage(path) if os.path.isfile(path) else None)
    ref = next(image for image in images if image is not None)
    stack = np.full((len(images), ref.height, ref.width), np.nan)
    raw = np.full((len(images), ref.height, ref.width), 255, dtype=np.uint8)
    for k, image in enumerate(images):
        if image is not None:
            stack[k] = image.decoded(ref.m, ref.b, ref.lower, ref.upper)
            raw[k] = image.pixels
    return stack, raw, images


def encode(values, m, b, lower, upper, missing):
    """The bytes of a result image: the value coding of the images (NaN or a
    truncated quotient outside [lower, upper] gives the missing byte)."""
    values = np.asarray(values, dtype=np.float64)
    out = np.full(values.shape, missing, dtype=np.uint8)
    with np.errstate(all="ignore"):
        quotient = (values - b) / m
        k = np.trunc(quotient)
        ok = np.isfinite(quotient) & (k >= lower) & (k <= upper)
    out[ok] = k[ok].astype(np.uint8)
    return out
