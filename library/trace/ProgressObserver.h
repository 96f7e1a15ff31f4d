// How long work reports its progress and learns that it should stop, without
// knowing who watches: a window, a bar on a terminal, a log, or nobody. The
// work is given an observer; the desktop and the command line give one that
// shows a progress dialog (progress/DialogProgress.h).
#pragma once

#include <string>

namespace orvi {

class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;

    // A stage of the work begins: its title ("Processing"), its steps lower
    // to upper and what one step is ("Line").
    virtual void Begin(const std::string& title, int lower, int upper, const std::string& step) = 0;
    // The work reached `position`. True when it was asked to stop since the
    // stage began (true again at every later call).
    virtual bool Advance(int position) = 0;
    // True when it was asked to stop since the stage began, taking the
    // requests made since the last call.
    virtual bool StopRequested() = 0;
    // The stage ended (also when it stopped or failed).
    virtual void End() = 0;
};

// Shows nothing and never asks to stop.
class NoProgress final : public ProgressObserver {
public:
    void Begin(const std::string&, int, int, const std::string&) override {}
    bool Advance(int) override { return false; }
    bool StopRequested() override { return false; }
    void End() override {}
};

}  // namespace orvi
