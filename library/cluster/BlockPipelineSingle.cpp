// A build without MPI: the pipeline has one process, which works every
// block on its own threads.
#include "cluster/BlockPipeline.h"

namespace orvi::cluster {

bool BlockPipeline::Run(const Work& work, const Pack&, const Unpack&, const Take& take) {
    figures_ = PipelineFigures();
    outOfMemory_ = false;
    return RunAlone(work, take);
}

}  // namespace orvi::cluster
