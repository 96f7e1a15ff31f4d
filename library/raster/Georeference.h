// Where a raster lies: its grid size, the affine transform from pixel to map
// coordinates and its coordinate system. The images of one series must share
// all three.
#pragma once

#include <array>
#include <string>

namespace orvi::raster {

struct Georeference {
    int width = 0;   // columns
    int height = 0;  // lines
    // Map coordinates of the pixel corner (column i, line j), both from 0,
    // with i and j taken as reals:
    //   x = t[0] + i * t[1] + j * t[2],  y = t[3] + i * t[4] + j * t[5]
    // so the centre of the pixel at column c, line l (from 1) is at
    // i = c - 0.5, j = l - 0.5. The identity (0, 1, 0, 0, 0, 1) when the
    // raster has no georeference.
    std::array<double, 6> transform{0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    bool hasTransform = false;
    // The coordinate system as WKT; empty when the raster has none.
    std::string crsWkt;

    // Map coordinates of the centre of the pixel at column c, line l (from 1).
    double CentreX(int c, int l) const;
    double CentreY(int c, int l) const;
};

// Why two rasters cannot be stacked into one series ("" when they can): a
// different size, transform (beyond a millionth of a pixel) or coordinate
// system. The text names the first difference found with both values.
std::string GeoreferenceDifference(const Georeference& a, const Georeference& b);

// True when both WKT texts describe the same coordinate system (two empty
// texts are the same; an empty and a non-empty one are not).
bool SameCoordinateSystem(const std::string& wktA, const std::string& wktB);

// A short name of the coordinate system ("WGS 84 (EPSG:4326)"), or "none".
std::string CoordinateSystemName(const std::string& wkt);

// The WKT of geographic WGS 84 (longitude, latitude in degrees).
const std::string& Wgs84Wkt();

// The numbers of an IDA header that place the image: the pixel at column
// xcenter, line ycenter (from 1) lies at longitude xref, latitude yref; dx
// and dy are the pixel sizes along x and y (y growing southwards with lines).
struct IdaPlacement {
    double xref = 0, yref = 0, xcenter = 0, ycenter = 0, dx = 0, dy = 0;
};

// The georeference of an IDA image of that size and placement, in geographic
// WGS 84. The centre of the pixel at column c, line l is where the map display
// captions it: x = xref + dx (c - xcenter), y = yref - dy (l - ycenter).
// A header whose dx or dy is 0 (or not finite) gives no transform and no
// coordinate system. A header whose coordinates cannot be degrees (see
// IdaCoordinatesProblem) keeps its transform but gets no coordinate system.
Georeference IdaGeoreference(int width, int height, const IdaPlacement& placement);

// True when every corner of the georeference's extent can be a longitude and
// a latitude in degrees (|x| <= 180, |y| <= 90); false without a transform.
bool ExtentInDegrees(const Georeference& georef);

// Why the coordinates of an IDA image with that georeference cannot be
// geographic WGS 84, which an IDA header means: "the IDA header's
// coordinates (x A to B, y C to D) cannot be longitude and latitude in
// degrees". "" when the extent lies in degrees or the image is not placed.
std::string IdaCoordinatesProblem(const Georeference& georef);

// The placement an IDA header gives a north-up georeference (reference pixel
// at column 1, line 1). False when the transform is rotated or sheared, which
// an IDA header cannot hold.
bool IdaPlacementOf(const Georeference& georef, IdaPlacement* placement);

}  // namespace orvi::raster
