/*
 * Measures how much chunk cache a NetCDF-4 file needs and raises netCDF's process-wide default
 * while a scope is alive. NetcdfChunkRowBytes works from the file's metadata alone and reads no
 * values. NetcdfChunkCacheScope must already exist when the file is opened, because a variable
 * takes its cache size from the default at that moment.
 */
#include "raster/NetcdfChunkCache.h"

#include <netcdf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace orvi::raster {

namespace {

std::mutex& ScopeLock() {
    static std::mutex lock;
    return lock;
}

// NetCDF-4 files are HDF5 files: only they are stored in chunks.
bool IsHdf5File(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file shorter than eight bytes fails the read and counts as not HDF5.
    char signature[8] = {};
    return file.read(signature, sizeof signature) && std::memcmp(signature, "\x89HDF\r\n\x1a\n", 8) == 0;
}

}  // namespace

long long NetcdfChunkRowBytes(const std::string& path) {
    if (path.empty() || !IsHdf5File(path)) return 0;
    int file = -1;
    if (nc_open(path.c_str(), NC_NOWRITE, &file) != NC_NOERR) return 0;
    long long largest = 0;
    int variables = 0;
    if (nc_inq_nvars(file, &variables) == NC_NOERR) {
        for (int var = 0; var < variables; ++var) {
            int dims = 0;
            nc_type type = NC_NAT;
            if (nc_inq_varndims(file, var, &dims) != NC_NOERR || dims < 2 || dims > NC_MAX_VAR_DIMS) continue;
            std::vector<int> ids(static_cast<size_t>(dims));
            std::vector<size_t> chunks(static_cast<size_t>(dims));
            int storage = NC_CONTIGUOUS;
            size_t typeSize = 0, columns = 0;
            if (nc_inq_vartype(file, var, &type) != NC_NOERR || nc_inq_type(file, type, nullptr, &typeSize) != NC_NOERR ||
                nc_inq_vardimid(file, var, ids.data()) != NC_NOERR ||
                nc_inq_var_chunking(file, var, &storage, chunks.data()) != NC_NOERR || storage != NC_CHUNKED ||
                nc_inq_dimlen(file, ids.back(), &columns) != NC_NOERR)
                continue;
            // Every chunk along the last dimension (the columns), one along
            // the others: one row of chunks.
            const size_t across = std::max<size_t>(chunks.back(), 1);
            // Columns are rounded up to whole chunks: 1000 columns in chunks of 256 count as 1024.
            // With 4-byte samples and chunks of 36 x 256 x 256 this gives 37,748,736 bytes,
            // doubled below to 75,497,472. Doubles keep the product from overflowing.
            double bytes = static_cast<double>(typeSize) * static_cast<double>((columns + across - 1) / across * across);
            for (int d = 0; d + 1 < dims; ++d) bytes *= static_cast<double>(chunks[static_cast<size_t>(d)]);
            // The cap of 4e18 stays below the largest long long, so the conversion is defined.
            largest = std::max(largest, static_cast<long long>(std::min(2.0 * bytes, 4e18)));
        }
    }
    nc_close(file);
    return largest;
}

NetcdfChunkCacheScope::NetcdfChunkCacheScope(long long bytes) {
    if (bytes <= 0) return;
    // The mutex is not recursive: a thread holding one scope of positive size must not open
    // another.
    ScopeLock().lock();
    locked_ = true;
    if (nc_get_chunk_cache(&size_, &slots_, &preemption_) != NC_NOERR) return;
    const size_t wanted = static_cast<size_t>(std::min(bytes, 1LL << 30));
    // The default is never lowered. Returning here leaves changed_ false, but locked_ is set, so
    // the destructor still unlocks.
    if (wanted <= size_) return;
    changed_ = nc_set_chunk_cache(wanted, slots_, preemption_) == NC_NOERR;
}

NetcdfChunkCacheScope::~NetcdfChunkCacheScope() {
    // Restored before unlocking, or the next scope would save the raised size as the default.
    if (changed_) nc_set_chunk_cache(size_, slots_, preemption_);
    if (locked_) ScopeLock().unlock();
}

}  // namespace orvi::raster
