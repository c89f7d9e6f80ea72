#include "src/batch_bindings.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "batch/output_paths.h"
#include "imageio/atomic_file.h"
#include "output/record_fields.h"
#include "render/report_thumbnail.h"
#include "report/report_page.h"
#include "src/conversions.h"

namespace talvik::python {

namespace {

namespace cli = talvik::cli;
namespace io = talvik::io;
namespace fs = std::filesystem;

// A text of the record as Python decodes a file name: the paths in it (the
// file, the cut-out, an error naming them) may hold bytes that are no UTF-8,
// which come back as the same str os.fsdecode gives.
py::str fileSystemText(const std::string& text) {
    PyObject* decoded = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

py::object valueObject(const cli::FieldValue& value) {
    using Kind = cli::FieldValue::Kind;
    switch (value.kind) {
        case Kind::Null: return py::none();
        case Kind::Bool: return py::bool_(value.flag);
        case Kind::Integer: return py::int_(value.integer);
        case Kind::Number: return py::float_(value.number);
        case Kind::Text: return fileSystemText(value.text);
        case Kind::Integers: return py::cast(value.integers);
        case Kind::Texts: return py::cast(value.texts);
        case Kind::Points: {
            py::list lists;
            for (const Point& p : value.points) {
                py::list xy;
                xy.append(p.x);
                xy.append(p.y);
                lists.append(xy);
            }
            return lists;
        }
    }
    return py::none();
}

// Paths as fs::path both ways, so that a name holding bytes that are no
// UTF-8 goes through as os.fsencode and os.fsdecode make it.
std::vector<std::vector<fs::path>> outputNames(const std::vector<fs::path>& inputs, const fs::path& folder,
                                               const std::vector<std::string>& suffixes,
                                               const std::vector<std::string>& stemSuffixes) {
    return cli::batchOutputNames(folder, inputs, {}, suffixes, stemSuffixes).paths;
}

// The review page's thumbnail of an image, with the palm rectangle when
// corners are given: a record of a batch holds no fingers to draw.
bool writeThumbnail(const fs::path& path, const py::object& imageObject, const py::object& corners) {
    const talvik::Image image = imageFromArray(imageObject, "image");
    Result result;
    if (!corners.is_none()) {
        const auto list = corners.cast<std::vector<std::vector<double>>>();
        if (list.size() != 4) throw py::value_error("corners must be four [x, y] points");
        for (int i = 0; i < 4; ++i) {
            if (list[i].size() != 2) throw py::value_error("corners must be four [x, y] points");
            result.corners.points[i] = {list[i][0], list[i][1]};
        }
        result.status = TALVIK_OK;
        result.handFound = true;
    }
    std::string error;
    py::gil_scoped_release release;
    return cli::writeThumbnail(path.string(), image.pixels.data(), image.width, image.height, result, error);
}

// The page's own files where the tool puts them.
fs::path thumbnailPath(const fs::path& folder, size_t index) {
    cli::ReportPage page;
    page.place(folder);
    return page.thumbnailPath(index);
}

fs::path pagePath(const fs::path& folder) {
    cli::ReportPage page;
    page.place(folder);
    return page.pagePath();
}

py::object pageLink(const fs::path& file, const fs::path& folder) {
    const std::string link = cli::pageLink(file, folder);
    return link.empty() ? py::object(py::none()) : py::object(fileSystemText(link));
}

void writeTextFile(const fs::path& path, const std::string& text) {
    std::string error;
    bool written = false;
    {
        py::gil_scoped_release release;
        written = io::writeTextFile(path.string(), text, error);
    }
    if (!written) {
        PyErr_SetObject(PyExc_OSError, fileSystemText(path.string() + ": " + error).ptr());
        throw py::error_already_set();
    }
}

// The tool's check of a run's outputs before anything is written: none may
// be an input, none another output, and none may leave the folder through
// a link. ValueError with the clash named.
void checkOutputs(const fs::path& folder, const std::vector<fs::path>& inputs,
                  const std::vector<std::pair<fs::path, py::str>>& outputs) {
    std::vector<cli::PlannedOutput> planned;
    planned.reserve(outputs.size());
    for (const auto& [path, what] : outputs) {
        // What the file is names an input, so it is encoded as the names are.
        const auto bytes = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(what.ptr()));
        if (!bytes) throw py::error_already_set();
        planned.push_back({path, std::string(bytes)});
    }
    std::string clash;
    if (!cli::checkOutputs(folder, inputs, planned, clash)) {
        PyErr_SetObject(PyExc_ValueError, fileSystemText(clash).ptr());
        throw py::error_already_set();
    }
}

}  // namespace

py::dict recordDict(const cli::ImageReport& report) {
    py::dict record;
    for (const cli::RecordField& field : cli::recordFields()) {
        record[field.name] = valueObject(field.value(report));
    }
    return record;
}

void addBatchBindings(py::module_& m) {
    py::list words;
    for (const cli::Outcome outcome : cli::kOutcomes) words.append(cli::statusWord(outcome));
    m.attr("STATUS_WORDS") = py::tuple(words);
    py::list fields;
    for (const cli::RecordField& field : cli::recordFields()) fields.append(field.name);
    m.attr("RECORD_FIELDS") = py::tuple(fields);
    m.attr("THUMBNAIL_WIDTH") = cli::kThumbnailWidth;
    m.attr("THUMBNAIL_HEIGHT") = cli::kThumbnailHeight;
    m.def("_output_names", &outputNames, py::arg("paths"), py::arg("folder"), py::arg("suffixes"),
          py::arg("stem_suffixes") = std::vector<std::string>(),
          "The outputs' paths of a batch as the tool names them: per input, one per suffix.");
    m.def("_check_outputs", &checkOutputs, py::arg("folder"), py::arg("inputs"), py::arg("outputs"),
          "Refuses (ValueError) outputs, (path, what) pairs in folder, that are an input, another "
          "output or behind a link out of the folder, as the tool does before a run.");
    m.def("_write_thumbnail", &writeThumbnail, py::arg("path"), py::arg("image"), py::arg("corners"),
          "Writes the review page's thumbnail of an image; False when it cannot be written.");
    m.def("_thumbnail_path", &thumbnailPath, py::arg("folder"), py::arg("index"),
          "Where the review page in folder has image index's thumbnail.");
    m.def("_page_path", &pagePath, py::arg("folder"), "Where the review page in folder goes.");
    m.def("_page_link", &pageLink, py::arg("file"), py::arg("folder"),
          "The file as the page in folder links it; None outside the folder.");
    m.def("_write_text_file", &writeTextFile, py::arg("path"), py::arg("text"),
          "Writes the text as one whole file, as the tool writes its page; OSError when it cannot.");
    m.def("_report_template", [] { return std::string(cli::reportTemplate()); },
          "The review page's template, as the tool has it built in.");
    m.def("_fill_report_template",
          [](const std::string& page, const std::string& json) { return cli::fillReportTemplate(page, json); },
          py::arg("page"), py::arg("json"), "The template with the JSON text as its data.");
    m.def("_thumbnail_size", [](int width, int height) {
        const cli::ThumbnailSize size = cli::thumbnailSize(width, height);
        return py::make_tuple(size.width, size.height);
    }, py::arg("width"), py::arg("height"), "The thumbnail's width and height for an image's.");
}

}  // namespace talvik::python
