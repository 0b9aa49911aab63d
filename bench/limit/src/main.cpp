/*
 * Starts the limit broadcaster. It parses options, reads and parses the recording, picks the send
 * path and raises the descriptor limit, then runs the Broadcaster, which does not return. Usage
 * errors exit with 2; other setup failures exit with 1 and print a message on stderr.
 */
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include <sys/resource.h>

#include "broadcaster.hpp"
#include "recorded_steps.hpp"
#include "sends.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: grellow-limit --steps FILE [--port PORT] [--sender epoll|uring]\n"
    "  --steps FILE   step messages recorded by grellow-loadgen --record, sent in a loop\n"
    "  --port PORT    listening port on 127.0.0.1 (10001)\n"
    "  --sender       epoll: one send() per client and step (default); uring: one io_uring\n"
    "                 submission per step\n";

struct Options {
    std::string stepsFile;
    std::uint16_t port = 10001;
    bool uring = false;
};

bool parse(int argc, char** argv, Options& options)
{
    // Options come as name-value pairs, and a later repeat overrides an earlier one. The odd-argc
    // check at the end refuses a name given without a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string_view value = argv[i + 1];
        if (name == "--steps") {
            options.stepsFile = value;
        } else if (name == "--port") {
            // from_chars into the 16-bit port refuses out-of-range values such as 70000 and any
            // trailing characters, and 0 is refused separately.
            const auto [end, error] = std::from_chars(value.begin(), value.end(), options.port);
            if (error != std::errc() || end != value.end() || options.port == 0)
                return false;
        } else if (name == "--sender" && (value == "epoll" || value == "uring")) {
            options.uring = value == "uring";
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !options.stepsFile.empty();
}

// One descriptor per client; the default soft limit of 1024 is too few.
void raiseDescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit is set to the hard one; any failure is ignored and the old limit stays.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream file(options.stepsFile, std::ios::binary);
    const std::string recording{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::string error;
    const auto steps = limit::RecordedSteps::parse(recording, error);
    // A file that cannot be opened reads as empty, so steps is empty too, and the message says the
    // file cannot be read.
    if (!file || steps.empty()) {
        std::cerr << "grellow-limit: " << options.stepsFile << ": " << (file ? error : "cannot read it") << '\n';
        return 1;
    }
    auto sendPath = options.uring ? limit::oneSubmission(error) : limit::eachOnItsOwn();
    if (!sendPath) {
        std::cerr << "grellow-limit: " << error << '\n';
        return 1;
    }
    raiseDescriptorLimit();
    limit::Broadcaster broadcaster(options.port, steps, std::move(sendPath), error);
    if (!error.empty()) {
        std::cerr << "grellow-limit: " << error << '\n';
        return 1;
    }
    broadcaster.run();
}
