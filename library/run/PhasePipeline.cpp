/*
 * Forwards a phase's blocks to the cluster's BlockPipeline and remembers, from construction on,
 * whether the run is distributed.
 */
#include "run/PhasePipeline.h"

#include "cluster/Cluster.h"

namespace orvi::run {

PhasePipeline::PhasePipeline(int firstLine, int lastLine, int blockLines, int threads,
                             long long blockBytes)
    : shared_(orvi::cluster::Distributed()), blocks_(firstLine, lastLine, blockLines, threads, blockBytes) {}

bool PhasePipeline::Run(const orvi::cluster::BlockPipeline::Work& work,
                        const orvi::cluster::BlockPipeline::Pack& pack,
                        const orvi::cluster::BlockPipeline::Unpack& unpack,
                        const orvi::cluster::BlockPipeline::Take& take) {
    return blocks_.Run(work, pack, unpack, take);
}

// Alone, empty figures are returned rather than the pipeline's own, so a caller need not ask
// Shared() first.
orvi::cluster::PipelineFigures PhasePipeline::Figures() const {
    return shared_ ? blocks_.Figures() : orvi::cluster::PipelineFigures();
}

}  // namespace orvi::run
