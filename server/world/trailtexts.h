#pragma once

#include "protocol/messages.h"

#include <QByteArray>
#include <boost/unordered_map.hpp>
#include <memory>
#include <vector>

class Patch;

// A stretch of patches that follow each other in their block's table order, with their
// whole-trail objects, each with a "," in front: one piece of a join's snapshot.
struct TrailRun {
    std::vector<Patch*> patches;
    QByteArray text;
    // False once a patch of the run has grown or joined it: the text is made again at the next
    // join.
    bool current = false;
};

// The whole-trail objects of one block's patches, in the order of its patch table, which is the
// order clients have always received them in. They are kept in short runs, so that a join sends a
// few shared pieces per block and a change makes only its own run's text again.
//
// Filing a patch in a hash table without growing it leaves every other patch where it was in the
// table's order, so the new patch goes into the run of the patch that now follows it; a table
// that grew has been reordered, and the runs are made again from its order.
class TrailTexts {
public:
    using PatchTable = boost::unordered_map<quint64, std::shared_ptr<Patch>>;

    // After the patch under key was filed in the table.
    void filed(const PatchTable& table, quint64 key);
    // After a filed patch took a point.
    static void grew(const Patch& patch);
    // Appends the text of every run, in order, making again those that are not current.
    void appendTo(protocol::TrailSnapshot& snapshot);
    // Makes again the texts of the runs that are not current.
    void refresh();

private:
    static void makeText(TrailRun& run);
    void reorder(const PatchTable& table);
    void split(TrailRun* run);

    std::vector<std::unique_ptr<TrailRun>> runs;
    std::size_t buckets = 0;
};
