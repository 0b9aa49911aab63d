/*
 * Parses the command line, refuses any host that is not a loopback address, opens the optional
 * step recording, raises the descriptor limit, then runs the bench and prints its summary as one
 * JSON line. Exit status is 0 for success or help, and 2 for bad options, a bad host or an
 * unwritable record file.
 */
#include <iostream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <boost/asio/ip/address.hpp>

#include "bench.hpp"
#include "options.hpp"

namespace {

// Each player is a socket; the default soft limit of 1024 descriptors is too few.
void raiseDescriptorLimit(int clients)
{
    // Leaves 64 descriptors beyond one per client.
    const rlim_t wanted = static_cast<rlim_t>(clients) + 64;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted)
        return;
    if (limit.rlim_max < wanted)
        limit.rlim_max = wanted; // Only root may raise the hard limit; try anyway.
    limit.rlim_cur = wanted;
    // If the hard limit could not be raised, it falls back to the highest soft limit allowed and
    // reports what it got.
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        std::cerr << "grellow-loadgen: could only raise the descriptor limit to " << limit.rlim_cur << '\n';
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string message;
    const auto options = loadgen::parseOptions(std::vector<std::string>(argv + 1, argv + argc), message);
    if (!options) {
        // Help text goes to stdout with status 0; errors go to stderr with status 2.
        const bool help = message.starts_with("usage");
        (help ? std::cout : std::cerr) << message;
        return help ? 0 : 2;
    }

    // Load is only ever generated against this machine.
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(options->host, error);
    if (error || !address.is_loopback()) {
        std::cerr << "grellow-loadgen: --host must be a loopback address, not " << options->host << '\n';
        return 2;
    }

    std::optional<loadgen::StepRecorder> recorder;
    if (!options->recordFile.empty()) {
        recorder.emplace(options->recordFile);
        if (!recorder->ready()) {
            std::cerr << "grellow-loadgen: cannot write " << options->recordFile << '\n';
            return 2;
        }
    }

    raiseDescriptorLimit(options->clients);
    // The bench gets the recorder only when --record was given, and nullptr otherwise; the
    // recorder lives until main returns.
    loadgen::Bench bench(*options, recorder ? &*recorder : nullptr);
    std::cout << loadgen::toJson(bench.run()) << std::endl;
    return 0;
}
