// The tool's batch work, for the package's Dask batches and review page:
// the flat record of an image, the output names, the thumbnails and the
// page template, each the tool's own code.
#pragma once

#include <pybind11/pybind11.h>

#include "output/image_report.h"

namespace talvik::python {

namespace py = pybind11;

// The flat record (output/record_fields.h) as a dict, in the fields' order:
// null as None, lists as lists, the corners as four [x, y] lists.
py::dict recordDict(const talvik::cli::ImageReport& report);

// STATUS_WORDS, RECORD_FIELDS, _output_names, _check_outputs, _write_thumbnail,
// the page's paths and links, _write_text_file, _report_template and
// _fill_report_template.
void addBatchBindings(py::module_& m);

}  // namespace talvik::python
