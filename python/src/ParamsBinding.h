// orvi.Params: the parameter set with attribute access, range checks and the
// parameter file.
#pragma once

#include "params/ParamSet.h"

#include <pybind11/pybind11.h>

namespace orvi::python {

// Adds the class Params to the module.
void BindParams(pybind11::module_& module);

// Raises ValueError naming the first field whose value the detection cannot
// use (a set loaded from a file may hold one).
void CheckParams(const ParamSet& params);

}  // namespace orvi::python
