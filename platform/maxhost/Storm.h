// The storm driver: a storm line of the score made into timed events of the main thread,
// drawn from the class's own messages and attributes, the same for one seed.
#pragma once

#include "Score.h"

#include "max/max_host.h"

namespace qlnhost {

// A small generator of our own, so that one seed gives one storm with every standard library.
class StormRandom {
public:
    explicit StormRandom(unsigned long long seed) : state_(seed) {}
    unsigned long long next(); // splitmix64
    size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
    double unit() { return double(next() >> 11) * 0x1.0p-53; } // [0, 1)
    template <class T> const T &pick(const std::vector<T> &v) { return v[below(v.size())]; }

private:
    unsigned long long state_;
};

// Adds the storm's events (and the buffer~ and container declarations that remake sources)
// to the score, up to end_ms when the storm gives no end; the events of the score are sorted
// again, stably, so lines at one time keep their order. The buffer~ objects and containers
// ("kelo" objects) that the score makes at the start are the sources the storm works with.
void add_storm(Score &score, const StormDecl &storm, double end_ms, const std::vector<qlnmax::ClassMessage> &messages,
               const std::vector<qlnmax::ClassAttribute> &attributes);

} // namespace qlnhost
