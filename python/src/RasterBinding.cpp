// The dates of a series opened as the library opens them: IDA images by their
// own reader and coding, other rasters through GDAL with the same opening
// checks and decoding (scale, offset, nodata, valid range), compared by the
// same grid rule as the whole-map run, so that a series detected block by
// block from Python holds the values `orvi run` computes.
#include "RasterBinding.h"

#include "matrix/Calcmat.h"
#include "imagelist/ImageList.h"
#include "maps/DecodedImage.h"
#include "params/WorkFolder.h"
#include "raster/Georeference.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace py = pybind11;

namespace orvi::python {
namespace {

using orvi::DecodedImage;

// An opened date and its name.
struct OpenedRaster {
    std::string name;
    std::unique_ptr<DecodedImage> image;
};

std::shared_ptr<OpenedRaster> OpenRaster(const std::string& name) {
    auto opened = std::make_shared<OpenedRaster>();
    opened->name = name;
    std::string error;
    {
        py::gil_scoped_release release;
        opened->image = orvi::OpenDecodedImage(name, &error);
    }
    if (!opened->image) throw py::value_error(error.empty() ? "cannot read " + name : error);
    return opened;
}

// Lines first .. first + count - 1 (from 0) of the first band, decoded, as a
// (count, width) float64 array; NaN where a sample has no value.
py::array_t<double> ReadLines(const OpenedRaster& opened, int first, int count) {
    const DecodedImage& raster = *opened.image;
    if (count < 0) throw py::value_error("count must be 0 or more, got " + std::to_string(count));
    if (first < 0 || first > raster.Height() || count > raster.Height() - first)
        throw py::value_error("lines " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                              " lie outside the " + std::to_string(raster.Height()) + " lines of " +
                              opened.name);
    py::array_t<double> out({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(raster.Width())});
    if (count == 0 || raster.Width() == 0) return out;
    double* data = out.mutable_data();
    std::string error;
    bool ok = false;
    {
        py::gil_scoped_release release;
        ok = raster.ReadLines(first, count, data, &error);
        if (ok) {
            const long long n = static_cast<long long>(count) * raster.Width();
            for (long long i = 0; i < n; ++i)
                if (data[i] == MISSING_VALUE) data[i] = std::numeric_limits<double>::quiet_NaN();
        }
    }
    if (!ok) throw py::value_error(error.empty() ? "cannot read " + opened.name : error);
    return out;
}

py::tuple Transform(const OpenedRaster& opened) {
    const auto& t = opened.image->Georef().transform;
    return py::make_tuple(t[0], t[1], t[2], t[3], t[4], t[5]);
}

// The names the image list of a parameter set opens, in list order, by the
// rules of the whole-map run (relative names from the images folder or the
// working folder); None for a date the list declares missing.
py::list SeriesImages(const ParamSet& params) {
    if (params.ListFileName.empty()) throw py::value_error("the parameter set names no image list (ListFileName)");
    std::string listName = params.ListFileName;
    if (listName.front() != '/') listName = WorkingFolder(params) + "/" + listName;
    struct stat info {};
    if (::stat(listName.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw py::value_error("the image list " + listName + " cannot be read");
    ImageList list(listName.c_str());
    if (list.GetCount() == 0) throw py::value_error("the image list " + listName + " names no image");
    py::list names;
    for (const std::string& entry : list.Entries()) {
        if (entry == ImageList::kMissingEntry) {
            names.append(py::none());
            continue;
        }
        std::string name = ImageOpenName(params, entry);
        if (!name.empty() && name.front() != '/' && name.find(':') == std::string::npos)
            name = WorkingFolder(params) + "/" + name;
        names.append(name);
    }
    return names;
}

}  // namespace

void BindRasters(py::module_& module) {
    py::class_<OpenedRaster, std::shared_ptr<OpenedRaster>>(module, "_Raster")
        .def_property_readonly("name", [](const OpenedRaster& r) { return r.name; })
        .def_property_readonly("is_ida", [](const OpenedRaster& r) { return r.image->Kind() == orvi::RasterKind::Ida; })
        .def_property_readonly("width", [](const OpenedRaster& r) { return r.image->Width(); })
        .def_property_readonly("height", [](const OpenedRaster& r) { return r.image->Height(); })
        .def_property_readonly("geotransform", &Transform)
        .def_property_readonly("has_geotransform", [](const OpenedRaster& r) { return r.image->Georef().hasTransform; })
        .def_property_readonly("crs_wkt", [](const OpenedRaster& r) { return r.image->Georef().crsWkt; })
        .def_property_readonly("description", [](const OpenedRaster& r) { return r.image->Description(); })
        .def("read_lines", &ReadLines, py::arg("first"), py::arg("count"));
    module.def("_series_images", &SeriesImages, py::arg("params"));
    module.def("_open_raster", &OpenRaster, py::arg("name"));
    module.def(
        "_grid_difference",
        [](const OpenedRaster& a, const OpenedRaster& b) {
            return raster::GeoreferenceDifference(a.image->Georef(), b.image->Georef());
        },
        py::arg("a"), py::arg("b"));
}

}  // namespace orvi::python
