/*
 * Drives a load run on one Boost.Asio context. A 20 ms timer ticks every client and then advances
 * the phases Connecting, WarmingUp, Measuring, Verifying and Done; run returns the Summary once
 * finish stops the context. Clients share tally_ by reference, and Bench sets the window bounds
 * and shuttingDown in it. Connections open in batches, each waiting for the previous batch to
 * settle. The window records CPU and server RSS, and verifying gives checking clients up to 12 s.
 */
#include "bench.hpp"

#include <algorithm>
#include <iostream>

namespace loadgen {

namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(20);
// Long enough for a last world state even if the server holds back a resync request that
// came within 10 s of an earlier one.
constexpr auto kVerifyingTime = std::chrono::seconds(12);

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

Clock::duration fromSeconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Uses partial selection instead of a full sort. With {4, 1, 3, 2} the middle element is 3 and the
// largest below it is 2, so the even-count median is 2.5; no values gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

} // namespace

Bench::Bench(const Options& options, StepRecorder* recorder)
    : options_(options),
      endpoint_(boost::asio::ip::make_address(options.host), options.port),
      hostHeader_(options.host + ":" + std::to_string(options.port))
{
    tally_.recorder = recorder;
    clients_.reserve(static_cast<std::size_t>(options.clients));
    for (int i = 0; i < options.clients; ++i) {
        // The first verifyingClients clients check their event stream. Each client gets its own
        // seed from the run seed and its index: seed 1 gives client 2 the seed 7921.
        ClientSettings settings{options.readPath, options.offerDeflate, options.protocol,
            i < options.verifyingClients ? EventFollower::Checking::On : EventFollower::Checking::Off};
        clients_.push_back(std::make_unique<Client>(context_, watch_, settings, tally_, options.seed * 7919u + static_cast<unsigned>(i)));
    }
}

Summary Bench::run()
{
    scheduleTick();
    // Blocks until finish calls context_.stop; the summary is built afterwards, from the final
    // state.
    context_.run();
    return summarise();
}

void Bench::scheduleTick()
{
    timer_.expires_after(kTickInterval);
    timer_.async_wait([this](const boost::system::error_code& error) {
        // Any error skips the tick, and with it the rescheduling, which ends the tick loop.
        if (!error)
            tick();
    });
}

void Bench::tick()
{
    const TimePoint now = Clock::now();
    // Clients are ticked on every tick before the phase decides anything.
    for (auto& client : clients_)
        client->tick(now);

    switch (phase_) {
    case Phase::Connecting:
        connectNextBatch(now);
        break;
    case Phase::WarmingUp:
        if (now >= warmupEnd_)
            openWindow(now);
        break;
    case Phase::Measuring:
        if (now >= tally_.windowEnd) {
            closeWindow(now);
            break;
        }
        if (now >= nextRssSample_) {
            sampleServerRss();
            // The interval is a tenth of the window but at least 1 s: a 60 s run samples every 6
            // s, and a 5 s run every 1 s.
            nextRssSample_ += fromSeconds(std::max(1.0, options_.durationSeconds / 10));
        }
        break;
    case Phase::Verifying:
        finishVerifying(now);
        break;
    case Phase::Done:
        return;
    }
    if (phase_ != Phase::Done)
        scheduleTick();
}

void Bench::connectNextBatch(TimePoint now)
{
    // A batch counts as settled once none of the launched clients is still Connecting.
    const bool batchSettled = std::none_of(clients_.begin(), clients_.begin() + static_cast<std::ptrdiff_t>(launched_),
        [](const auto& client) { return client->state() == Client::State::Connecting; });
    if (!batchSettled)
        return;
    if (!nextBatchAt_) {
        // The first batch starts at once, and each later one waits batchPauseMs after the previous
        // one settles. So 1000 clients in batches of 250 take four launches, and warm-up begins
        // one pause after the fourth batch settles.
        nextBatchAt_ = now + std::chrono::milliseconds(launched_ == 0 ? 0 : options_.batchPauseMs);
        if (launched_ > 0)
            std::cerr << "grellow-loadgen: " << tally_.connected << "/" << launched_ << " connected\n";
    }
    if (now < *nextBatchAt_)
        return;
    nextBatchAt_.reset();

    if (launched_ == clients_.size()) {
        phase_ = Phase::WarmingUp;
        warmupEnd_ = now + fromSeconds(options_.warmupSeconds);
        return;
    }
    const auto end = std::min(clients_.size(), launched_ + static_cast<std::size_t>(options_.batchSize));
    // Every client of a batch shares one connect deadline.
    const TimePoint deadline = now + fromSeconds(options_.connectTimeoutSeconds);
    for (; launched_ < end; ++launched_)
        clients_[launched_]->connect(endpoint_, hostHeader_, deadline);
}

void Bench::openWindow(TimePoint now)
{
    phase_ = Phase::Measuring;
    tally_.windowStart = now;
    tally_.windowEnd = now + fromSeconds(options_.durationSeconds);
    // Setting the next sample time to now takes the first RSS sample on the next Measuring tick.
    nextRssSample_ = now;
    ownCpuStart_ = ownCpu();
    if (options_.serverPid > 0)
        serverCpuStart_ = processCpuSeconds(options_.serverPid);
    std::cerr << "grellow-loadgen: measuring for " << options_.durationSeconds << " s\n";
}

void Bench::sampleServerRss()
{
    if (options_.serverPid <= 0)
        return;
    if (const auto rss = processRssKib(options_.serverPid))
        rssSamples_.push_back(*rss);
}

void Bench::closeWindow(TimePoint now)
{
    ownCpuEnd_ = ownCpu();
    if (options_.serverPid > 0)
        serverCpuEnd_ = processCpuSeconds(options_.serverPid);
    sampleServerRss();
    // The window is closed at the tick, a few milliseconds after the planned end: use
    // the real end for rates, and take no more samples.
    tally_.windowEnd = now;
    phase_ = Phase::Verifying;
    verifyingDeadline_ = now + kVerifyingTime;
    finishVerifying(now);
}

// Every player plays on while the verifying clients compare their worlds with a last state.
void Bench::finishVerifying(TimePoint now)
{
    bool done = true;
    // The client call comes first, so every client's finishVerifying runs, with no short-circuit
    // after a false.
    for (auto& client : clients_)
        done = client->finishVerifying(now) && done;
    if (done || now >= verifyingDeadline_)
        finish();
}

void Bench::finish()
{
    phase_ = Phase::Done;
    tally_.shuttingDown = true;
    for (auto& client : clients_)
        client->shutdown();
    // Stopping the context makes context_.run() in run return, even with client operations still
    // queued.
    context_.stop();
}

Summary Bench::summarise() const
{
    Summary s;
    s.clients = options_.clients;
    s.reader = options_.readPath == ReadPath::Raw ? "raw" : "beast";
    s.deflateOffered = options_.offerDeflate;
    s.connected = tally_.connected;
    s.deflateClients = tally_.deflateClients;
    s.protocol = options_.protocol == Protocol::Text ? "text" : "events";
    s.eventClients = tally_.eventClients;
    // Verifying clients are capped at the client count, and are 0 for the text protocol.
    s.verifyingClients = options_.protocol == Protocol::Events ? std::min(options_.verifyingClients, options_.clients) : 0;
    s.events = tally_.events;
    s.failedToConnect = tally_.failedToConnect;
    s.disconnected = tally_.disconnected;
    const double window = seconds(tally_.windowEnd - tally_.windowStart);
    s.durationSeconds = window;

    std::vector<double> rates;
    std::int64_t maxGap = tally_.gaps.maxMicros();
    for (const auto& client : clients_) {
        s.bytesTotal += client->bytesInWindow();
        // Failed clients add their bytes but no rate. The per-player byte rate divides the total
        // by the number of non-failed clients and by the window.
        if (client->state() == Client::State::Failed)
            continue;
        rates.push_back(static_cast<double>(client->updatesInWindow()) / window);
        // A client that stopped hearing from the server has a gap still open at the end.
        const TimePoint last = client->lastUpdate().value_or(tally_.windowStart);
        const auto open = std::chrono::duration_cast<std::chrono::microseconds>(tally_.windowEnd - std::max(last, tally_.windowStart)).count();
        maxGap = std::max(maxGap, open);
    }
    if (!rates.empty()) {
        s.updatesPerSecondMin = *std::min_element(rates.begin(), rates.end());
        s.updatesPerSecondMax = *std::max_element(rates.begin(), rates.end());
        s.updatesPerSecondMedian = median(rates);
        s.bytesPerPlayerPerSecond = static_cast<double>(s.bytesTotal) / static_cast<double>(rates.size()) / window;
    }
    s.gapP50Ms = static_cast<double>(tally_.gaps.percentileMicros(0.50)) / 1000;
    s.gapP99Ms = static_cast<double>(tally_.gaps.percentileMicros(0.99)) / 1000;
    s.gapMaxMs = static_cast<double>(maxGap) / 1000;
    s.gapCount = tally_.gaps.count();

    s.serverPid = options_.serverPid;
    // Both shares are CPU seconds over window seconds: 3 s of CPU in a 60 s window gives 0.05.
    if (serverCpuStart_ && serverCpuEnd_)
        s.serverCpuShare = (*serverCpuEnd_ - *serverCpuStart_) / window;
    if (!rssSamples_.empty()) {
        s.serverRssStartKib = rssSamples_.front();
        s.serverRssEndKib = rssSamples_.back();
        s.serverRssMaxKib = *std::max_element(rssSamples_.begin(), rssSamples_.end());
    }
    s.serverRssSamplesKib = rssSamples_;

    s.loadgenUserSeconds = ownCpuEnd_.user - ownCpuStart_.user;
    s.loadgenSystemSeconds = ownCpuEnd_.system - ownCpuStart_.system;
    s.loadgenCpuShare = (s.loadgenUserSeconds + s.loadgenSystemSeconds) / window;

    s.deaths = tally_.deaths;
    s.respawns = tally_.respawns;
    s.commandsSent = tally_.commandsSent;
    return s;
}

} // namespace loadgen
