#include "trailtexts.h"

#include "patch.h"

#include <algorithm>

namespace {

// Patches per run: a run's text is a few kilobytes, cheap to make again, and a world of a million
// trail points makes a few thousand pieces.
constexpr std::size_t runLength = 8;

} // namespace

void TrailTexts::filed(const PatchTable& table, quint64 key) {
    if (table.bucket_count() != buckets) {
        reorder(table);
        return;
    }
    auto entry = table.find(key);
    Patch* patch = entry->second.get();
    ++entry;
    TrailRun* run = nullptr;
    if (entry == table.end()) {
        if (runs.empty() || runs.back()->patches.size() >= runLength)
            runs.push_back(std::make_unique<TrailRun>());
        run = runs.back().get();
        run->patches.push_back(patch);
    } else {
        run = entry->second->run;
        const auto next = std::find(run->patches.begin(), run->patches.end(), entry->second.get());
        run->patches.insert(next, patch);
    }
    patch->run = run;
    run->current = false;
    if (run->patches.size() >= 2 * runLength)
        split(run);
}

void TrailTexts::grew(const Patch& patch) {
    patch.run->current = false;
}

void TrailTexts::appendTo(protocol::TrailSnapshot& snapshot) {
    for (const std::unique_ptr<TrailRun>& run : runs) {
        if (!run->current)
            makeText(*run);
        snapshot.append(run->text);
    }
}

// Also gives back the room the runs' patches grew into: most of them will not grow again, and
// one that does only grows its room once more.
void TrailTexts::refresh() {
    for (const std::unique_ptr<TrailRun>& run : runs) {
        if (run->current)
            continue;
        for (Patch* patch : run->patches)
            patch->squeeze();
        makeText(*run);
    }
}

void TrailTexts::makeText(TrailRun& run) {
    qsizetype size = 0;
    for (const Patch* patch : run.patches)
        size += 1 + patch->text.size();
    // A new array rather than the old one refilled: a join not yet sent may share it.
    QByteArray text(size, Qt::Uninitialized);
    char* out = text.data();
    for (const Patch* patch : run.patches) {
        *out++ = ',';
        out = patch->text.copyTo(out);
    }
    run.text = std::move(text);
    run.current = true;
}

void TrailTexts::reorder(const PatchTable& table) {
    runs.clear();
    for (const auto& entry : table) {
        if (runs.empty() || runs.back()->patches.size() >= runLength)
            runs.push_back(std::make_unique<TrailRun>());
        runs.back()->patches.push_back(entry.second.get());
        entry.second->run = runs.back().get();
    }
    buckets = table.bucket_count();
}

// Halves a run that has grown too long, so that no run's text costs much to make again.
void TrailTexts::split(TrailRun* run) {
    auto second = std::make_unique<TrailRun>();
    const auto half = run->patches.begin() + static_cast<std::ptrdiff_t>(run->patches.size() / 2);
    second->patches.assign(half, run->patches.end());
    run->patches.erase(half, run->patches.end());
    for (Patch* patch : second->patches)
        patch->run = second.get();
    const auto at = std::find_if(runs.begin(), runs.end(), [&](const std::unique_ptr<TrailRun>& r) {
        return r.get() == run;
    });
    runs.insert(at + 1, std::move(second));
}
