// Planning a size in the global lists and giving the plan back at once: the record and its
// plans stay in the list for the transforms to come.
#include "libfft/fft_plan_prepare.h"

#include "libfft/fft_plan_lists.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

template <class T>
bool fft_plan_prepare(int n, bool complex) {
  auto* const info = fft_global_info<T>::instance().alloc(n, complex);
  if (!info) return false;
  info->mOwner->giveBack(info);
  return true;
}

template bool fft_plan_prepare<float>(int, bool);
template bool fft_plan_prepare<double>(int, bool);

}  // namespace libfft
QLN_END_NAMESPACE
