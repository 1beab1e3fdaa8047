// Checks of a stormed run: the markers an object had scheduled were each sent once, in the
// order they were due, at the time they were due; nothing was left locked.
#pragma once

#include "Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace qlntest {

// The object's scheduled calls with one of these symbols against its outlet messages with those
// selectors: every call due by the end ran, each call ran at most once, and the outlet sent exactly what ran, in the
// order it ran, at its logical time. Calls made from perform routines ran in the order they
// were due: a block schedules at or after its own time, and the scheduler never runs ahead of
// the blocks. Returns the number of markers checked.
inline size_t expect_markers_sent_once_in_order(const qlnhost::RunReport &r, const void *object,
                                                const std::set<std::string> &symbols)
{
    auto marker = [&](t_symbol *s) { return s && symbols.count(s->s_name) != 0; };
    std::vector<qlnmax::ScheduledCall> calls;
    // due by the end, or run anyway (the host's last turn runs what the last, partial block
    // made due a little past the end)
    for (const auto &c : r.scheduled)
        if (c.object == object && marker(c.symbol) &&
            (c.due <= r.end_ms || c.state == qlnmax::ScheduledCall::State::Delivered))
            calls.push_back(c);
    for (const auto &c : calls) {
        EXPECT_EQ(c.state, qlnmax::ScheduledCall::State::Delivered)
            << c.symbol->s_name << " due at " << c.due << " ms was not sent";
        EXPECT_EQ(c.deliveries, c.state == qlnmax::ScheduledCall::State::Delivered ? 1 : 0);
    }
    std::sort(calls.begin(), calls.end(),
              [](const qlnmax::ScheduledCall &a, const qlnmax::ScheduledCall &b) { return a.delivery < b.delivery; });
    std::vector<const qlnmax::OutletRecord *> sent;
    for (const auto &o : r.outlets)
        if (o.object == object && marker(o.selector))
            sent.push_back(&o);
    EXPECT_EQ(sent.size(), calls.size()) << "markers sent against markers due";
    double last_due = -1;
    for (size_t k = 0; k < std::min(sent.size(), calls.size()); ++k) {
        SCOPED_TRACE("marker " + std::to_string(k) + " due at " + std::to_string(calls[k].due) + " ms");
        EXPECT_EQ(sent[k]->selector, calls[k].symbol);
        EXPECT_EQ(sent[k]->time, calls[k].due);
        if (calls[k].from_audio) {
            EXPECT_GE(calls[k].due, last_due);
            last_due = calls[k].due;
        }
    }
    return calls.size();
}

} // namespace qlntest
