// A build without MPI: the pipeline has one process and works every block
// on the calling thread.
#include "cluster/BlockPipeline.h"

namespace cluster {

bool BlockPipeline::Run(const Work& work, const Pack&, const Unpack&, const Take& take) {
    figures_ = PipelineFigures();
    return RunAlone(work, take);
}

}  // namespace cluster
