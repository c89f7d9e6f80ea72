// SIGINT and SIGTERM during a batch. The handler only records the signal
// and writes a byte to a pipe (all it may safely do); a watcher thread
// reads the pipe and asks the batch to stop: the workers take no new image,
// the images in flight are finished (their files written whole, under
// temporary names until complete), and what completed is reported. A
// second signal ends the process at once, after removing the temporary
// files of the images still in flight.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace talvik::cli {

class InterruptWatch {
public:
    // onStop runs on the watcher thread when the first signal comes.
    explicit InterruptWatch(std::function<void()> onStop);
    // Puts the previous handlers back.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The signal that asked to stop, or 0.
    int signal() const;

private:
    std::function<void()> onStop_;
    std::thread watcher_;
    bool installed_ = false;
};

}  // namespace talvik::cli
