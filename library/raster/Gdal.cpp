/*
 * Wraps GDAL's process-wide state, namely driver registration, the block cache limit and the error
 * handler stack, so that callers need no set-up order of their own: the functions that touch this
 * state first register the drivers.
 */
#include "raster/Gdal.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

namespace orvi::raster {

void EnsureGdal() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

void SizeBlockCache(long long bytes) {
    EnsureGdal();
    if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr)) return;
    GDALSetCacheMax64(bytes);
}

void ReserveBlockCache(long long bytes) {
    EnsureGdal();
    if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr)) return;
    // Raises the limit but does not lower it, so several rasters can ask in turn and the largest
    // request stands.
    if (GDALGetCacheMax64() < bytes) GDALSetCacheMax64(bytes);
}

GdalErrorScope::GdalErrorScope() {
    EnsureGdal();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Clears any older error, which HadError would otherwise attribute to this scope.
    CPLErrorReset();
}

GdalErrorScope::~GdalErrorScope() { CPLPopErrorHandler(); }

bool GdalErrorScope::HadError() const {
    const CPLErr type = CPLGetLastErrorType();
    // Warnings do not count as errors.
    return type == CE_Failure || type == CE_Fatal;
}

std::string GdalErrorScope::LastError(const std::string& fallback) const {
    const char* text = CPLGetLastErrorMsg();
    if (!HadError() || text == nullptr || *text == '\0') return fallback;
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '.')) message.pop_back();
    return message;
}

void GdalErrorScope::Reset() { CPLErrorReset(); }

}  // namespace orvi::raster
