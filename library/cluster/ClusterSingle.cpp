// A build without MPI: every process is alone.
#include "cluster/Cluster.h"

namespace orvi::cluster {

// Succeeds without setting the message, as the MPI build does for a process started on its own.
bool Start(int*, char***, std::string&) { return true; }
void Stop() {}
int Rank() { return 0; }
int Size() { return 1; }
bool Distributed() { return false; }
std::string Describe(int rank) { return "process " + std::to_string(rank) + " of 1"; }
std::string Broadcast(const std::string& text) { return text; }
// The only process is process 0, so it gets the full list: its own text.
std::vector<std::string> Gather(const std::string& text) { return {text}; }

Session::Session(int* argc, char*** argv) : ok_(Start(argc, argv, message_)) {}
Session::~Session() { Stop(); }

}  // namespace orvi::cluster
