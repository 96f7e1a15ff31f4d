// What the MPI sources of the unit share; included by them only.
#pragma once

#include <mpi.h>

namespace orvi::cluster {

// The run's own communicator (a copy of MPI_COMM_WORLD).
MPI_Comm Communicator();
// Waits for a request to complete, sleeping between tests.
void WaitQuietly(MPI_Request& request);

}  // namespace orvi::cluster
