// The other processes of a distributed run (several processes started by
// mpirun or srun): what each checks against process 0 before it works a
// phase, and the follower's side of the run (TimeSerieMap::FollowRun).
#pragma once

#include <string>

class TimeSerieMap;

namespace orvi::wholemap {

// The parameter file's content and each image, as this process read them:
// "P<hash>" first, then per image its IDA header's hash, a GDAL raster's size,
// or "-" for an image that did not load.
std::string Fingerprint(const TimeSerieMap& series);
// "" when this process read every image as process 0 did (`leader` is
// process 0's fingerprint); else a sentence saying which image differs here,
// and why.
std::string CompareFingerprint(const TimeSerieMap& series, const std::string& leader);

}  // namespace orvi::wholemap
