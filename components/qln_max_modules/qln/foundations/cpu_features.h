// What the processor running the library offers beyond the build's baseline, for the kernels
// that choose an AVX, AVX2 or fused multiply-add form at run time.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace cpu_features {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Each may be asked before the library's own start-up has run, hence the initialisation.
inline bool avx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
inline bool avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
inline bool fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
}
#else
inline bool avx() { return false; }
inline bool avx2() { return false; }
inline bool fma() { return false; }
#endif

}  // namespace cpu_features
QLN_END_NAMESPACE
