// The module's access to rasters GDAL reads (orvi._orvi._open_raster).
#pragma once

#include <pybind11/pybind11.h>

namespace orvi::python {

void BindRasters(pybind11::module_& module);

}  // namespace orvi::python
