/*
 * Forwards a phase's work to whichever engine the constructor chose, the local threads or the
 * distributed pipeline.
 */
#include "run/PhasePipeline.h"

#include "cluster/Cluster.h"

PhasePipeline::PhasePipeline(int firstLine, int lastLine, int blockLines, int threads,
                             long long blockBytes) {
    // Exactly one of the two optionals is filled here and nothing in the class resets it, so the
    // methods may dereference local_ whenever shared_ is empty.
    if (cluster::Distributed())
        shared_.emplace(firstLine, lastLine, blockLines, threads, blockBytes);
    else
        local_.emplace(firstLine, lastLine, blockLines, threads);
}

bool PhasePipeline::Run(const cluster::BlockPipeline::Work& work,
                        const cluster::BlockPipeline::Pack& pack,
                        const cluster::BlockPipeline::Unpack& unpack,
                        const cluster::BlockPipeline::Take& take) {
    if (shared_) return shared_->Run(work, pack, unpack, take);
    return local_->Run(work, take);
}

cluster::PipelineFigures PhasePipeline::Figures() const {
    return shared_ ? shared_->Figures() : cluster::PipelineFigures();
}
