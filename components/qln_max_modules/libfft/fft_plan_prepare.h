// Planning without transforming: a module takes the sizes its frames use when it connects,
// in the main thread, so that no audio block ever waits for the planner.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct fft_list_s;

namespace libfft {

// Makes the plans of size n in the global list of precision T (float or double): the real
// transforms, and the complex ones too when `complex` is set. Sizes already planned cost a
// look-up. False for n < 1 or when no plan can be made. Never throws.
template <class T>
bool fft_plan_prepare(int n, bool complex);

// The same, and the plan then stays in `cache` (a non-null cache of lf_create_cache): its
// owner's transforms of size n take neither a lock nor an allocation afterwards.
template <class T>
bool fft_plan_prepare(int n, bool complex, fft_list_s* cache);

}  // namespace libfft
QLN_END_NAMESPACE
