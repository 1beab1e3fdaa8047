// Planning a size in the global lists and giving the plan back at once, or keeping it in a
// caller's cache: the record and its plans stay in the list for the transforms to come.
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

template <class T>
bool fft_plan_prepare(int n, bool complex, fft_list_s* cache) {
  if (!cache) return false;
  return static_cast<CachedInfo*>(cache)->take<T>(n, complex) != nullptr;
}

template bool fft_plan_prepare<float>(int, bool);
template bool fft_plan_prepare<double>(int, bool);
template bool fft_plan_prepare<float>(int, bool, fft_list_s*);
template bool fft_plan_prepare<double>(int, bool, fft_list_s*);

}  // namespace libfft
QLN_END_NAMESPACE
