// The files of images that are written but not yet reported. A batch prints
// its reports in input order, so an image finished early waits for those
// before it; a second interrupt ends the process at once, and then removes
// these files too, so that no image keeps a cut-out without its JSON line.
#pragma once

#include <filesystem>
#include <initializer_list>

namespace talvik::cli {

// Whether files are kept: only while a batch may be ended at once (its
// InterruptWatch is on), for nothing else removes or reports them and the
// list would grow with every file a long process (the Python package's
// batches) writes. Turning it off forgets what is kept.
void keepUnreported(bool on);
// A file complete under its final name whose image is not reported yet.
void keepUntilReported(const std::filesystem::path& file);
// The image's report is out: its files stay whatever happens next.
void reported(std::initializer_list<const std::filesystem::path*> files);
// Removes every file kept and not reported, for a process about to end.
void removeUnreported() noexcept;

}  // namespace talvik::cli
