// Whether a container file holds every byte its own header announces. The
// NetCDF library reads the missing part of a truncated classic file as zeros
// without an error, so such a file must be found out before its lines are
// read; a NetCDF-4 (HDF5) file states its end in its superblock.
#pragma once

#include <string>

namespace orvi::raster {

// The file a GDAL raster name refers to: the name itself when it is a file,
// else the file in a subdataset name such as NETCDF:"ndvi.nc":NDVI or
// HDF5:ndvi.h5://NDVI; "" when there is none.
std::string ContainerFileOf(const std::string& name);

// "" when the file is complete, or not a classic NetCDF or HDF5 file;
// otherwise why it is not: "it holds 68398 bytes of the 136796 its header
// announces" (or that its header itself is cut short).
std::string TruncationProblem(const std::string& path);

}  // namespace orvi::raster
