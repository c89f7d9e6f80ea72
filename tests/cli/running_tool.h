// The tool started in the background by the tests of hostile files and
// batches, its output going to files, with a deadline.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace talvik::cli_test {

inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tool started in the background, its output going to files, with a
// deadline after which it is killed and the test fails instead of hanging.
class Running {
public:
    Running(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
            const std::function<void()>& beforeExec = {})
        : out_(folder / ".stdout"), err_(folder / ".stderr") {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::dup2(in, 0);
            if (beforeExec) beforeExec();
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(TALVIK_CLI));
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TALVIK_CLI, argv.data());
            ::_exit(127);
        }
    }
    ~Running() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Waits until stdout holds at least this many lines; false when the
    // tool ended first or the deadline passed.
    bool waitForLines(size_t lines, std::chrono::seconds deadline = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            const std::string text = fileText(out_);
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return true;
            int status = 0;
            if (::wait4(pid_, &status, WNOHANG, &usage_) == pid_) {
                waited_ = true;
                status_ = status;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void signal(int number) { ::kill(pid_, number); }

    // The exit status (128 + the signal for a killed process), or -1
    // after the deadline.
    int wait(std::chrono::seconds deadline = std::chrono::seconds(120)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!waited_) {
            int status = 0;
            if (::wait4(pid_, &status, WNOHANG, &usage_) == pid_) {
                waited_ = true;
                status_ = status;
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "the tool did not end within the deadline";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (WIFEXITED(status_)) return WEXITSTATUS(status_);
        if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
        return -1;
    }

    // The peak resident memory of the ended tool, in kilobytes.
    long peakKilobytes() const { return usage_.ru_maxrss; }
    std::string out() const { return fileText(out_); }
    std::string err() const { return fileText(err_); }
    std::vector<test::JsonValue> reports() const {
        RunResult result;
        result.out = out();
        return result.reports();
    }

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = 0;
    rusage usage_{};
};

}  // namespace talvik::cli_test
