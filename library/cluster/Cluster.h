// The processes of one run started by mpirun or srun. A program calls
// Start once at the top of main and Stop (or lets a Session do both) before it
// returns. A process started on its own is process 0 of 1 and makes no MPI
// call at all, so it runs exactly as a program built without MPI.
//
// Only the calling (main) thread of a process talks to the other processes.
#pragma once

#include <string>
#include <vector>

namespace orvi::cluster {

// Joins the other processes when the process was started by an MPI launcher
// (mpirun, srun), found from the launcher's environment; otherwise does
// nothing. False with a message when joining failed.
bool Start(int* argc, char*** argv, std::string& message);
// Leaves the other processes (a no-op when Start did not join them).
void Stop();

// This process, from 0, and the number of processes of the run.
int Rank();
int Size();
// True when the run has more than one process.
bool Distributed();
// "process 2 of 4 (node17)", for messages.
std::string Describe(int rank);

// Collective exchanges; every process of the run must make the same calls
// in the same order. Waiting processes sleep instead of spinning.
// Process 0's text reaches every process (the others pass anything).
std::string Broadcast(const std::string& text);
// Every process's text reaches process 0, in process order; the others get
// an empty list.
std::vector<std::string> Gather(const std::string& text);

// Start and Stop for the lifetime of the object.
class Session {
public:
    Session(int* argc, char*** argv);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool ok() const { return ok_; }
    const std::string& message() const { return message_; }

private:
    bool ok_;
    std::string message_;
};

}  // namespace orvi::cluster
