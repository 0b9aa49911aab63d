#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "client.hpp"
#include "options.hpp"
#include "proc_stats.hpp"
#include "summary.hpp"
#include "tally.hpp"

namespace loadgen {

// One load run: connect in batches, warm up, measure, close, summarise. Everything runs
// on one thread in one io_context, paced by a single tick timer.
class Bench {
public:
    // recorder, if any, takes one client's steps in the window.
    Bench(const Options& options, StepRecorder* recorder);
    Summary run();

private:
    enum class Phase { Connecting, WarmingUp, Measuring, Verifying, Done };

    void scheduleTick();
    void tick();
    void connectNextBatch(TimePoint now);
    void openWindow(TimePoint now);
    void sampleServerRss();
    void closeWindow(TimePoint now);
    void finishVerifying(TimePoint now);
    void finish();
    Summary summarise() const;

    Options options_;
    boost::asio::io_context context_{1};
    boost::asio::steady_timer timer_{context_};
    boost::asio::ip::tcp::endpoint endpoint_;
    std::string hostHeader_;
    Tally tally_;
    SocketWatch watch_{context_};
    // Declared after the io_context so they are destroyed first: their sockets
    // deregister from it on the way out.
    std::vector<std::unique_ptr<Client>> clients_;

    Phase phase_ = Phase::Connecting;
    std::size_t launched_ = 0;
    std::optional<TimePoint> nextBatchAt_;
    TimePoint warmupEnd_{};
    TimePoint verifyingDeadline_{};
    TimePoint nextRssSample_{};

    std::optional<double> serverCpuStart_;
    std::optional<double> serverCpuEnd_;
    std::vector<long> rssSamples_;
    OwnCpu ownCpuStart_;
    OwnCpu ownCpuEnd_;
};

} // namespace loadgen
