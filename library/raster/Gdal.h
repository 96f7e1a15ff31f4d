// The few things every use of GDAL here shares: registering the drivers once,
// keeping GDAL's own messages off the terminal while collecting the last one
// for our messages, and the names of the sample types we accept.
#pragma once

#include <string>

namespace orvi::raster {

// Registers GDAL's drivers, once per process (safe from any thread).
void EnsureGdal();

// Sizes GDAL's block cache to `bytes`, unless the user chose its size
// (GDAL_CACHEMAX). Left alone, GDAL keeps every block read up to a share of
// the machine's memory; a run that reads each block once needs far less.
void SizeBlockCache(long long bytes);
// Raises GDAL's block cache to at least `bytes` (unless the user chose it).
void ReserveBlockCache(long long bytes);

// While alive, GDAL errors and warnings raised on this thread are not printed;
// the last error's text is kept. Scopes nest.
class GdalErrorScope {
public:
    GdalErrorScope();
    ~GdalErrorScope();
    GdalErrorScope(const GdalErrorScope&) = delete;
    GdalErrorScope& operator=(const GdalErrorScope&) = delete;

    // The text of the last error raised since the scope began (or since
    // Reset), or `fallback` when there was none.
    std::string LastError(const std::string& fallback) const;
    bool HadError() const;
    void Reset();
};

}  // namespace orvi::raster
