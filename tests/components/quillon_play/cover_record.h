// The fake engine's record read for a stretch or transposition pushed to a handle before the
// main thread had grown that handle's pools for it.
#pragma once

#include "fake_engine.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qlntest {

// The first stretch or transposition pushed to a handle outside every range its pools were grown
// for before the push, as "call value"; "" when there is none. The cover at `hooked`, if any, ends
// where the hook run inside it did, at `hook_end`.
inline std::string first_push_before_its_cover(const std::vector<fake_engine::Call> &calls, size_t hooked = SIZE_MAX,
                                               size_t hook_end = 0)
{
    std::map<const void *, std::vector<std::vector<double>>> grown; // each handle's covers that ended
    for (size_t i = 0; i < calls.size(); ++i) {
        if (i == hook_end && hooked < calls.size())
            grown[calls[hooked].handle].push_back(calls[hooked].args);
        const fake_engine::Call &c = calls[i];
        if (c.name == "qln_cover_range" && i != hooked)
            grown[c.handle].push_back(c.args);
        const size_t lo = c.name == "qln_set_stretch" ? 0 : c.name == "qln_set_transpose" ? 2 : SIZE_MAX;
        if (lo == SIZE_MAX)
            continue;
        const double v = c.args[0];
        const auto &ranges = grown[c.handle];
        if (std::none_of(ranges.begin(), ranges.end(), [&](const std::vector<double> &r) { return r[lo] <= v && v <= r[lo + 1]; }))
            return c.name + " " + std::to_string(v);
    }
    return "";
}

} // namespace qlntest
