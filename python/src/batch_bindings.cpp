#include "src/batch_bindings.h"

#include <pybind11/stl.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "batch/output_paths.h"
#include "output/record_fields.h"
#include "render/report_thumbnail.h"
#include "report/report_page.h"
#include "src/conversions.h"

namespace talvik::python {

namespace {

namespace cli = talvik::cli;
namespace fs = std::filesystem;

py::object valueObject(const cli::FieldValue& value) {
    using Kind = cli::FieldValue::Kind;
    switch (value.kind) {
        case Kind::Null: return py::none();
        case Kind::Bool: return py::bool_(value.flag);
        case Kind::Integer: return py::int_(value.integer);
        case Kind::Number: return py::float_(value.number);
        case Kind::Text: return py::str(value.text);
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

std::vector<std::vector<std::string>> outputNames(const std::vector<std::string>& inputs,
                                                  const std::string& folder,
                                                  const std::vector<std::string>& suffixes,
                                                  const std::vector<std::string>& stemSuffixes) {
    const std::vector<fs::path> paths(inputs.begin(), inputs.end());
    const cli::BatchOutputNames names = cli::batchOutputNames(folder, paths, {}, suffixes, stemSuffixes);
    std::vector<std::vector<std::string>> out;
    for (const std::vector<fs::path>& one : names.paths) {
        out.emplace_back();
        for (const fs::path& path : one) out.back().push_back(path.string());
    }
    return out;
}

// The review page's thumbnail of an image, with the palm rectangle when
// corners are given: a record of a batch holds no fingers to draw.
bool writeThumbnail(const std::string& path, const py::object& imageObject, const py::object& corners) {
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
    return cli::writeThumbnail(path, image.pixels.data(), image.width, image.height, result, error);
}

// The tool's check of a run's outputs before anything is written: none may
// be an input, none another output, and none may leave the folder through
// a link. ValueError with the clash named.
void checkOutputs(const std::string& folder, const std::vector<std::string>& inputs,
                  const std::vector<std::pair<std::string, std::string>>& outputs) {
    const std::vector<fs::path> inputPaths(inputs.begin(), inputs.end());
    std::vector<cli::PlannedOutput> planned;
    planned.reserve(outputs.size());
    for (const auto& [path, what] : outputs) planned.push_back({path, what});
    std::string clash;
    if (!cli::checkOutputs(folder, inputPaths, planned, clash)) throw py::value_error(clash);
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
