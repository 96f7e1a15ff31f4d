#include "run/PhasePipeline.h"

#include "cluster/Cluster.h"

PhasePipeline::PhasePipeline(int firstLine, int lastLine, int blockLines, int threads,
                             long long blockBytes)
    : shared_(cluster::Distributed()), blocks_(firstLine, lastLine, blockLines, threads, blockBytes) {}

bool PhasePipeline::Run(const cluster::BlockPipeline::Work& work,
                        const cluster::BlockPipeline::Pack& pack,
                        const cluster::BlockPipeline::Unpack& unpack,
                        const cluster::BlockPipeline::Take& take) {
    return blocks_.Run(work, pack, unpack, take);
}

cluster::PipelineFigures PhasePipeline::Figures() const {
    return shared_ ? blocks_.Figures() : cluster::PipelineFigures();
}
