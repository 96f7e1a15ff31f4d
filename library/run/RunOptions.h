// What the caller of a whole-map run decides: how the run uses the machine,
// what it writes besides the results, whether it continues an interrupted
// run, and who watches it. The run keeps no setting between runs: each is
// given its options (the command line from its arguments, the desktop from
// its dialog, the benchmarks and tests from their cases).
#pragma once

#include "trace/ProgressObserver.h"

namespace orvi::run {

// The format of the result images. Default: IDA for an IDA series, GeoTIFF
// for a GDAL series. GeoTIFF and COG results are named GenericFileName +
// quantity + ".tif"; for an IDA series they hold the values its IDA results
// would hold, georeferenced from the IDA header. A GDAL series cannot write
// IDA results. NetCdf: one CF NetCDF file, GenericFileName + "seasons.nc",
// holding every result as a variable.
enum class ResultFormat { Default, Ida, GTiff, Cog, NetCdf };

struct RunOptions {
    // Worker threads: 1 runs the pixel loop on the calling thread; 0 uses
    // every core.
    int threads = 0;
    // Image lines per block of work; 0 chooses from the line size. The
    // results do not depend on it.
    int blockLines = 0;
    // The per-pixel text of "stdout.txt" (the detection's rejected
    // candidates, "Detection failure.", "Too much missing"). Off, the run
    // writes none of it (its other lines and "stderr.txt" stay) and still
    // counts everything.
    bool pixelTrace = true;
    ResultFormat resultFormat = ResultFormat::Default;
    // Seconds between two checkpoints of the pixel loop (0: after every block).
    double checkpointSeconds = 5.0;
    // Continue the interrupted run whose checkpoint lies beside the results
    // instead of starting afresh (which removes a stale checkpoint). The run
    // refuses, starting nothing, when there is no checkpoint or when the
    // parameter file, the list or an image changed.
    bool resume = false;
    // Who watches the progress and may stop the run; null: nobody. Not
    // owned: it must outlive the run.
    ProgressObserver* progress = nullptr;

    // `threads` with 0 resolved to the cores of this machine (at least 1).
    int ThreadCount() const;
};

// Lines per block for images `width` pixels wide whose pixels hold `dates`
// bytes of records: `setting` when above 0, else about a mebibyte of
// records (1 to 64 lines).
int BlockLinesFor(int width, int dates, int setting);

}  // namespace orvi::run
