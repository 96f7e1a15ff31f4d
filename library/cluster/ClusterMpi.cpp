/*
 * Joins this process to the others of an MPI run and gives it text exchanges that sleep while they
 * wait. Start fills the file's shared state (joined, rank, size, world, processNames), which the
 * other functions read; until then the values describe process 0 of 1, and Broadcast and Gather
 * hand back their own input without an MPI call. Both collectives start a nonblocking operation
 * and pass its request to WaitQuietly. Start itself uses them to share the host names, so every
 * process must go through it together.
 */
#include "cluster/Cluster.h"
#include "cluster/Transport.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace orvi::cluster {
namespace {

bool joined = false;
int rank = 0;
int size = 1;
MPI_Comm world = MPI_COMM_NULL;
std::vector<std::string> processNames;

// The launchers set one of these in each process they start: Open MPI's
// mpirun, and srun with PMIx or PMI-2.
bool StartedByLauncher() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(name)) return true;
    return false;
}

}  // namespace

MPI_Comm Communicator() { return world; }

void WaitQuietly(MPI_Request& request) {
    // A process waiting for the others sleeps: it shares its cores with the
    // threads that work, and an idle wait must not take one of them.
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        int done = 0;
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done) return;
        std::this_thread::sleep_for(pause);
        // The pause doubles from 20 microseconds (40, 80, ... 1280) and then stays at 2000, so
        // short waits end quickly and long ones cost little.
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

bool Start(int* argc, char*** argv, std::string& message) {
    // A second call, or a process started on its own, succeeds without touching MPI.
    if (joined || !StartedByLauncher()) return true;
    int provided = MPI_THREAD_SINGLE;
    if (MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
        message = "cannot join the other processes of the run (MPI_Init_thread failed)";
        return false;
    }
    // Set before the thread check below, so that Stop still finalizes MPI when Start returns false
    // there; Gather and Broadcast also need it.
    joined = true;
    MPI_Comm_dup(MPI_COMM_WORLD, &world);
    MPI_Comm_rank(world, &rank);
    MPI_Comm_size(world, &size);
    if (provided < MPI_THREAD_FUNNELED) {
        message = "the MPI library does not allow threads in a process (MPI_THREAD_FUNNELED)";
        return false;
    }
    char name[MPI_MAX_PROCESSOR_NAME] = {};
    int length = 0;
    MPI_Get_processor_name(name, &length);
    // Every process names the others in its messages.
    std::string names;
    // Process 0 alone gets the list, joins it with a newline after each name, and the broadcast
    // then gives every process the same text to split.
    for (const std::string& one : Gather(std::string(name, static_cast<size_t>(length))))
        names += one + '\n';
    names = Broadcast(names);
    for (size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos; start = end + 1)
        processNames.push_back(names.substr(start, end - start));
    return true;
}

void Stop() {
    if (!joined) return;
    // The duplicated communicator must be freed while MPI is still running, so before
    // MPI_Finalize.
    MPI_Comm_free(&world);
    MPI_Finalize();
    joined = false;
    rank = 0;
    size = 1;
}

int Rank() { return rank; }
int Size() { return size; }
bool Distributed() { return size > 1; }

std::string Describe(int process) {
    std::string text = "process " + std::to_string(process) + " of " + std::to_string(size);
    if (process >= 0 && static_cast<size_t>(process) < processNames.size())
        text += " (" + processNames[static_cast<size_t>(process)] + ")";
    return text;
}

std::string Broadcast(const std::string& text) {
    if (!joined) return text;
    unsigned long long length = text.size();
    MPI_Request request;
    MPI_Ibcast(&length, 1, MPI_UNSIGNED_LONG_LONG, 0, world, &request);
    WaitQuietly(request);
    // The length received is process 0's, whatever the others passed, and it sizes their buffer.
    std::string result = rank == 0 ? text : std::string(length, '\0');
    // Every process holds the same length here, so all of them skip the second broadcast or none
    // does.
    if (length > 0) {
        MPI_Ibcast(result.data(), static_cast<int>(length), MPI_CHAR, 0, world, &request);
        WaitQuietly(request);
    }
    return result;
}

std::vector<std::string> Gather(const std::string& text) {
    if (!joined) return {text};
    int length = static_cast<int>(text.size());
    // Empty on the other processes, which therefore run the loops below zero times and return an
    // empty list.
    std::vector<int> lengths(rank == 0 ? static_cast<size_t>(size) : 0);
    MPI_Request request;
    MPI_Igather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, world, &request);
    WaitQuietly(request);
    std::vector<int> offsets(lengths.size());
    int total = 0;
    for (size_t r = 0; r < lengths.size(); ++r) {
        // Lengths 3, 0 and 5 give offsets 0, 3 and 3 and a total of 8; an empty text keeps its
        // place in the list.
        offsets[r] = total;
        total += lengths[r];
    }
    std::string all(static_cast<size_t>(total), '\0');
    MPI_Igatherv(text.data(), length, MPI_CHAR, all.data(), lengths.data(), offsets.data(), MPI_CHAR,
                 0, world, &request);
    WaitQuietly(request);
    std::vector<std::string> texts;
    for (size_t r = 0; r < lengths.size(); ++r)
        texts.push_back(all.substr(static_cast<size_t>(offsets[r]), static_cast<size_t>(lengths[r])));
    return texts;
}

Session::Session(int* argc, char*** argv) : ok_(Start(argc, argv, message_)) {}
Session::~Session() { Stop(); }

}  // namespace orvi::cluster
