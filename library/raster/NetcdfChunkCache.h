// The netCDF library's chunk cache for the cubes a series reads.
//
// A series reads a cube's time steps one after the other, by windows of
// lines. A NetCDF-4 variable stored in chunks that hold several time steps
// (chunks of 36 x 256 x 256, say, as a cube written for time-series work
// often is) then decompresses each chunk once per time step unless the
// library's chunk cache keeps it from one step to the next. The cache is
// sized per variable when the file is opened, from a process-wide default
// (16 MiB), which one row of such chunks across a wide grid exceeds. The
// cache is a limit, not an allocation: a file whose chunks are read once
// costs no more with a larger one.
#pragma once

#include <string>

namespace orvi::raster {

// The bytes of two rows of chunks across the grid (a window of lines may
// straddle two) of the largest chunked variable of two dimensions or more in
// the NetCDF-4 file `path`, all its chunks along the other dimensions
// included; 0 when the file is not a NetCDF-4 file, cannot be opened, or has
// no chunked variable.
long long NetcdfChunkRowBytes(const std::string& path);

// While alive, NetCDF-4 files opened in this process (by GDAL or otherwise)
// give their variables a chunk cache of at least `bytes` (at most 1 GiB);
// the previous default is restored after. Scopes are serialised: a second
// waits for the first to end. 0 bytes: nothing changes.
class NetcdfChunkCacheScope {
public:
    explicit NetcdfChunkCacheScope(long long bytes);
    ~NetcdfChunkCacheScope();
    NetcdfChunkCacheScope(const NetcdfChunkCacheScope&) = delete;
    NetcdfChunkCacheScope& operator=(const NetcdfChunkCacheScope&) = delete;

private:
    bool changed_ = false;
    bool locked_ = false;
    size_t size_ = 0, slots_ = 0;
    float preemption_ = 0.0f;
};

}  // namespace orvi::raster
