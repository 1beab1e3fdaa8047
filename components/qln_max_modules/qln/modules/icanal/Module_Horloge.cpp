// Making and freeing the input channel's clock.

#include "qln/modules/icanal/Module_Horloge.h"

#include <cmath>
#include <memory>
#include <new>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

// Builds a clock on the heap from a signed report interval and hands it over as a raw pointer,
// which the caller owns and gives back through delete_horloge.
QLN_BEGIN_NAMESPACE

Module_Horloge* new_horloge(double start, double total, int len, double interval) {
  try {
    auto clock = std::make_unique<Module_Horloge>();
    // The sign is kept here because the next line drops it: -0.5 gives flag 1 and interval 0.5.
    clock->mFlags = interval < 0 ? 1 : 0;
    clock->mInterval = std::fabs(interval);
    clock->mStart = clock->mNow = start;
    clock->mTotal = total;
    clock->mLastReport = -4611686018427387904.0;  // -2^62: no report yet
    // A negative length must not reach the cast, where it would become a huge size.
    if (len > 0) clock->mIndent.assign(static_cast<size_t>(len), '\t');
    return clock.release();
  } catch (std::bad_alloc const&) {
    MessageDie("\n*** ERROR: %s\n", LookupMessage("horloge:allocerror"));
  }
}

void delete_horloge(Module_Horloge* clock) { delete clock; }

QLN_END_NAMESPACE
