// RunOrvi: opens the parameter dialog on the parameter file used last and ends
// when it closes, with exit code 0 whatever happened.
#include "entry/Orvi.h"

int main() {
    Orvi();
    return 0;
}
