/*
 * Agrees on each phase of a run between process 0 and the others by exchanging short texts. A
 * round is one broadcast, one gather and a second broadcast; OrderPhase and the loop in
 * FollowOrders must make these calls in the same order, or the two sides fall out of step.
 */
#include "cluster/RunOrders.h"

#include "cluster/Cluster.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvi::cluster {

namespace {

constexpr const char* kTempOrder = "tmp";
constexpr const char* kLinesOrder = "lines ";
constexpr const char* kEndOrder = "end";
constexpr const char* kGo = "go";
constexpr const char* kStop = "stop";

}  // namespace

std::string TempFileOrder() { return kTempOrder; }

std::string LinesOrder(int firstLine) { return kLinesOrder + std::to_string(firstLine); }

PhaseOrder ParseOrder(const std::string& order) {
    PhaseOrder parsed;
    if (order == kTempOrder) {
        parsed.kind = PhaseOrder::Kind::TempFile;
    } else if (order.rfind(kLinesOrder, 0) == 0) {
        parsed.kind = PhaseOrder::Kind::Lines;
        parsed.firstLine = std::atoi(order.c_str() + std::strlen(kLinesOrder));
    }
    return parsed;
}

std::string OrderPhase(const std::string& order, const std::string& fingerprint) {
    Broadcast(order + "\n" + fingerprint);
    std::string problem;
    int others = 0;
    // Gathered answers "", "a", "b", "c" give "a (and 2 other processes could not read the series
    // either)".
    for (const std::string& complaint : Gather("")) {
        if (complaint.empty()) continue;
        if (problem.empty()) problem = complaint;
        else ++others;
    }
    // Sent after a complaint too, because each follower waits for this second broadcast.
    Broadcast(problem.empty() ? kGo : kStop);
    if (!problem.empty() && others > 0)
        problem += " (and " + std::to_string(others) + " other process" + (others == 1 ? "" : "es") +
                   " could not read the series either)";
    return problem;
}

void EndFollowers() {
    if (Distributed() && Rank() == 0) Broadcast(kEndOrder);
}

void FollowOrders(const std::function<std::string(const std::string& fingerprint)>& complain,
                  const std::function<void(const PhaseOrder& order)>& work) {
    if (!Distributed() || Rank() == 0) return;
    for (;;) {
        const std::string order = Broadcast("");
        if (order == kEndOrder) return;
        // Only the first newline separates, so a fingerprint may contain newlines itself.
        const size_t newline = order.find('\n');
        const std::string phase = order.substr(0, newline);
        const std::string fingerprint = newline == std::string::npos ? "" : order.substr(newline + 1);
        Gather(complain(fingerprint));
        if (Broadcast("") != kGo) continue;
        work(ParseOrder(phase));
    }
}

}  // namespace orvi::cluster
