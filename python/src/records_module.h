// The transaction functions of the compiled module.
#pragma once

#include <pybind11/pybind11.h>

void addRecordFunctions(pybind11::module_& m);
