// The orders of a distributed whole-map run. Process 0 runs the phases;
// before each one it orders the others to work it ("tmp": the temporary
// file; "lines N": the pixel loop from line N), sending a fingerprint of the
// series as it read it. Each other process answers with a complaint ("" when
// it read the series alike); when any complains, no process works the phase
// and process 0 reports the first complaint. "end" ends the others' part.
//
// Every process of the run must take part: process 0 through OrderPhase and
// EndFollowers, the others through FollowOrders.
#pragma once

#include <functional>
#include <string>

namespace orvi::cluster {

// What a phase order names.
struct PhaseOrder {
    enum class Kind { TempFile, Lines, Other };
    Kind kind = Kind::Other;
    int firstLine = 0;  // Lines: the first line of the pixel loop (from 1)
};

// The text of an order.
std::string TempFileOrder();
std::string LinesOrder(int firstLine);
PhaseOrder ParseOrder(const std::string& order);

// Process 0: orders `order` with `fingerprint`, gathers the others'
// complaints and tells them whether to go. "" when every process goes; else
// the first complaint, and how many other processes complained.
std::string OrderPhase(const std::string& order, const std::string& fingerprint);

// Process 0: ends the others' part (nothing when the run is not distributed).
void EndFollowers();

// A process other than 0: takes process 0's orders until it ends the run.
// For each, `complain(fingerprint)` says why this process cannot work the
// phase ("" when it can); when every process can, `work(order)` works it.
// Nothing on process 0 or when the run is not distributed.
void FollowOrders(const std::function<std::string(const std::string& fingerprint)>& complain,
                  const std::function<void(const PhaseOrder& order)>& work);

}  // namespace orvi::cluster
