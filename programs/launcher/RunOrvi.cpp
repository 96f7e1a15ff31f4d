// RunOrvi: opens the parameter dialog on the parameter file used last and ends
// when it closes, with exit code 0 whatever happened.
#include "entry/Orvi.h"

#include <hdf5.h>

int main() {
    // A NetCDF result whose close failed (a full disk) stays open in the HDF5
    // library, and closing it again at exit would crash the program after the
    // run was reported; every file Orvi writes is closed by its own code.
    H5dont_atexit();
    Orvi();
    return 0;
}
