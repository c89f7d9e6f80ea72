// NumPy arrays to and from the library's images, shared by the module's
// files.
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
// An array's shape as Python writes it: "(3, 4)", "(5,)".
std::string shapeText(const py::array& array);

// The pixels of a caller's array, always copied (into `block` when that is
// large enough); TypeError or ValueError for an array that is no 2-D uint8
// image of a size the library takes.
talvik::Image imageFromArray(const py::object& object, const char* what,
                             std::vector<uint8_t> block = {});

// The pixels become the array's own without a copy.
py::array_t<uint8_t> arrayFromPixels(std::vector<uint8_t>&& pixels, int width, int height);

}  // namespace talvik::python
