// Between NumPy arrays and Python values and the library's types: the
// pixels of an array in, the results out as plain Python values.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <talvik/talvik.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace talvik::python {

namespace py = pybind11;

// A typed Python object name for messages: "list", "numpy.ndarray".
std::string typeName(const py::handle& object);
// "(2, 3)", "(5,)".
std::string shapeText(const py::array& array);

// The pixels of a caller's array, always copied (see conversions.cpp); they
// go into `block` when that is large enough. TypeError and ValueError for
// anything that is no 2-D uint8 array of a size the library takes.
talvik::Image imageFromArray(const py::object& object, const char* what, std::vector<uint8_t> block = {});

// The pixels as an array that owns them, without a copy.
py::array_t<uint8_t> arrayFromPixels(std::vector<uint8_t>&& pixels, int width, int height);

// A segmentation's result as a dict; the palm's pixels move into its array.
py::dict resultDict(talvik::Result& result);

}  // namespace talvik::python
