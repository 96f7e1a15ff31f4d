/*
 * Places pixels on the map and compares or converts such placements. IdaGeoreference turns the
 * reference point and pixel sizes of an IDA header into a geotransform and adds WGS 84 just when
 * the resulting extent could be degrees; IdaPlacementOf goes the other way. GeoreferenceDifference
 * decides whether two images share a grid, checking size, geotransform and coordinate system in
 * that order and reporting the first mismatch. Coordinate systems travel as WKT text and are
 * parsed on demand through ImportWkt.
 */
#include "raster/Georeference.h"

#include "raster/Gdal.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvi::raster {

// Columns and lines count from 1 while the transform starts at the outer corner, hence the half
// pixel. With an origin of 10 and a pixel width of 2, column 1 has its centre at 11 and column 3
// at 15.
double Georeference::CentreX(int c, int l) const {
    return transform[0] + (c - 0.5) * transform[1] + (l - 0.5) * transform[2];
}

double Georeference::CentreY(int c, int l) const {
    return transform[3] + (c - 0.5) * transform[4] + (l - 0.5) * transform[5];
}

namespace {

std::string Numbers(const std::array<double, 6>& t) {
    char text[200];
    std::snprintf(text, sizeof text, "(%.12g, %.12g, %.12g, %.12g, %.12g, %.12g)", t[0], t[1], t[2],
                  t[3], t[4], t[5]);
    return text;
}

// Parses without printing GDAL's complaints, so that the callers can treat unreadable WKT as an
// ordinary result.
bool ImportWkt(const std::string& wkt, OGRSpatialReference& srs) {
    EnsureGdal();
    GdalErrorScope quiet;
    return srs.importFromWkt(wkt.c_str()) == OGRERR_NONE;
}

}  // namespace

bool SameCoordinateSystem(const std::string& wktA, const std::string& wktB) {
    // Two images without a coordinate system match; one with and one without do not.
    if (wktA.empty() || wktB.empty()) return wktA.empty() && wktB.empty();
    // Saves the parsing in the usual case, and lets two identical texts match even if GDAL cannot
    // read them.
    if (wktA == wktB) return true;
    OGRSpatialReference a;
    OGRSpatialReference b;
    if (!ImportWkt(wktA, a) || !ImportWkt(wktB, b)) return false;
    // Axis order is a matter of presentation here: the transforms carry x
    // (easting or longitude) first whatever the system's declared order.
    const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    return a.IsSame(&b, options) != 0;
}

std::string GeoreferenceDifference(const Georeference& a, const Georeference& b) {
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + " x " + std::to_string(a.height) + " against " +
               std::to_string(b.width) + " x " + std::to_string(b.height);
    if (a.hasTransform != b.hasTransform)
        return std::string("one image is georeferenced, the other is not");
    if (a.hasTransform) {
        const double pixel = std::max({std::fabs(a.transform[1]), std::fabs(a.transform[2]),
                                       std::fabs(a.transform[4]), std::fabs(a.transform[5])});
        // A millionth of the largest pixel term of `a`: for 30 m pixels, 0.00003 m. It absorbs
        // rounding in stored coordinates. The comparison below is written so that NaN counts as a
        // difference.
        const double tolerance = pixel * 1e-6;
        for (int k = 0; k < 6; ++k)
            if (!(std::fabs(a.transform[k] - b.transform[k]) <= tolerance))
                return "geotransform " + Numbers(a.transform) + " against " + Numbers(b.transform);
    }
    if (!SameCoordinateSystem(a.crsWkt, b.crsWkt))
        return "coordinate system " + CoordinateSystemName(a.crsWkt) + " against " +
               CoordinateSystemName(b.crsWkt);
    return "";
}

// Gives text for messages, such as "WGS 84 (EPSG:4326)", with "none" for empty WKT and
// "unreadable" for WKT that does not parse.
std::string CoordinateSystemName(const std::string& wkt) {
    if (wkt.empty()) return "none";
    OGRSpatialReference srs;
    if (!ImportWkt(wkt, srs)) return "unreadable";
    std::string name = srs.GetName() ? srs.GetName() : "unnamed";
    const char* authority = srs.GetAuthorityName(nullptr);
    const char* code = srs.GetAuthorityCode(nullptr);
    if (authority && code) name += std::string(" (") + authority + ":" + code + ")";
    return name;
}

const std::string& Wgs84Wkt() {
    // Built on first use and then shared; C++ makes this initialisation happen once even with
    // several threads.
    static const std::string wkt = [] {
        OGRSpatialReference srs;
        srs.importFromEPSG(4326);
        char* text = nullptr;
        srs.exportToWkt(&text);
        std::string result = text ? text : "";
        CPLFree(text);
        return result;
    }();
    return wkt;
}

// With xref 10, dx 0.5 and xcenter 1 the west edge is 10 + 0.5 * (0.5 - 1) = 9.75; with yref 50,
// dy 0.5 and ycenter 1 the north edge is 50 + 0.5 * 0.5 = 50.25. A positive dy means that lines
// run southwards, so it enters the transform negated.
Georeference IdaGeoreference(int width, int height, const IdaPlacement& p) {
    Georeference georef;
    georef.width = width;
    georef.height = height;
    // A header without pixel sizes (a new image's) places nothing.
    if (!(p.dx != 0.0) || !(p.dy != 0.0) || !std::isfinite(p.dx) || !std::isfinite(p.dy)) return georef;
    // The corner of pixel (1, 1) lies half a pixel before its centre.
    georef.transform = {p.xref + p.dx * (0.5 - p.xcenter), p.dx, 0.0,
                        p.yref + p.dy * (p.ycenter - 0.5), 0.0, -p.dy};
    // Must be set before the call to ExtentInDegrees, which returns false for a georeference
    // without a transform.
    georef.hasTransform = true;
    // Map coordinates in metres (or any other unit) are no longitude and
    // latitude: no coordinate system is better than a wrong one.
    if (ExtentInDegrees(georef)) georef.crsWkt = Wgs84Wkt();
    return georef;
}

namespace {

// The lowest and highest x and y of the extent's corners.
struct Extent {
    double west, east, south, north;
};

// Takes all four outer corners, since the signs of the steps and any rotation decide which one is
// extreme. From y = 50, 100 lines of -0.5 give a south of 0 and a north of 50.
Extent ExtentOf(const Georeference& g) {
    const double xs[4] = {g.transform[0], g.transform[0] + g.width * g.transform[1],
                          g.transform[0] + g.height * g.transform[2],
                          g.transform[0] + g.width * g.transform[1] + g.height * g.transform[2]};
    const double ys[4] = {g.transform[3], g.transform[3] + g.width * g.transform[4],
                          g.transform[3] + g.height * g.transform[5],
                          g.transform[3] + g.width * g.transform[4] + g.height * g.transform[5]};
    return {*std::min_element(xs, xs + 4), *std::max_element(xs, xs + 4),
            *std::min_element(ys, ys + 4), *std::max_element(ys, ys + 4)};
}

}  // namespace

// The limits are inclusive, so a global grid from -180 to 180 passes, while one from 0 to 360
// fails on its east edge.
bool ExtentInDegrees(const Georeference& georef) {
    if (!georef.hasTransform) return false;
    const Extent e = ExtentOf(georef);
    // (Written so that NaN fails.)
    return e.west >= -180.0 && e.east <= 180.0 && e.south >= -90.0 && e.north <= 90.0;
}

// Gives "" as well when there is no transform, as there are then no coordinates to object to.
std::string IdaCoordinatesProblem(const Georeference& georef) {
    if (!georef.hasTransform || ExtentInDegrees(georef)) return "";
    const Extent e = ExtentOf(georef);
    char text[240];
    std::snprintf(text, sizeof text,
                  "the IDA header's coordinates (x %.10g to %.10g, y %.10g to %.10g) cannot be "
                  "longitude and latitude in degrees",
                  e.west, e.east, e.south, e.north);
    return text;
}

// Refuses a rotated or sheared grid, which a reference point and two pixel sizes cannot express,
// and leaves *placement untouched. The reference is put at the centre of pixel (1, 1), so an
// origin of (9.75, 50.25) with steps 0.5 and -0.5 gives back xref 10, yref 50 and dy 0.5.
bool IdaPlacementOf(const Georeference& georef, IdaPlacement* placement) {
    const auto& t = georef.transform;
    if (t[2] != 0.0 || t[4] != 0.0) return false;
    placement->xcenter = 1.0;
    placement->ycenter = 1.0;
    placement->dx = t[1];
    placement->dy = -t[5];
    placement->xref = georef.CentreX(1, 1);
    placement->yref = georef.CentreY(1, 1);
    return true;
}

}  // namespace orvi::raster
