#include "batch/interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "batch/unreported_outputs.h"
#include "imageio/atomic_file.h"

namespace talvik::cli {

namespace {

// Written by the handler, read by the watcher and the batch.
volatile sig_atomic_t gSignal = 0;
int gPipe[2] = {-1, -1};
struct sigaction gPreviousInt;
struct sigaction gPreviousTerm;

extern "C" void onInterrupt(int number) {
    const int savedErrno = errno;
    if (gSignal == 0) gSignal = number;
    const char byte = static_cast<char>(number);
    // A full pipe already holds a wake-up; nothing more to do.
    [[maybe_unused]] const ssize_t ignored = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    gSignal = 0;
    if (::pipe2(gPipe, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &gPreviousInt);
    ::sigaction(SIGTERM, &action, &gPreviousTerm);
    installed_ = true;
    keepUnreported(true);
    watcher_ = std::thread([this] {
        int seen = 0;
        for (;;) {
            char byte = 0;
            const ssize_t got = ::read(gPipe[0], &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            if (byte == 0) return;  // the watch is ending
            if (++seen == 1) {
                if (onStop_) onStop_();
                continue;
            }
            // A second signal: the user will not wait for the images in
            // flight. Their files are not complete; none may remain.
            io::removeFilesInFlight();
            // Nor may an image keep files without its report.
            removeUnreported();
            ::_exit(128 + (gSignal != 0 ? static_cast<int>(gSignal) : SIGINT));
        }
    });
}

InterruptWatch::~InterruptWatch() {
    if (!installed_) return;
    ::sigaction(SIGINT, &gPreviousInt, nullptr);
    ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
    const char stop = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(gPipe[1], &stop, 1);
    if (watcher_.joinable()) watcher_.join();
    keepUnreported(false);
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

int InterruptWatch::signal() const { return static_cast<int>(gSignal); }

}  // namespace talvik::cli
