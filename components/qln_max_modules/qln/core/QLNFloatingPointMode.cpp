// The floating-point mode guard, per processor: the x87 control word and MXCSR on x86, the
// FPCR on AArch64, the standard rounding mode elsewhere (no flush-to-zero there).
#include "qln/core/QLNFloatingPointMode.h"

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

// The constructor saves the thread's floating-point control state and sets the mode; the
// destructor merges the saved bits into what the registers hold by then. Both act on the running
// thread alone, so a guard must end on the thread that made it, nested guards in reverse order.
QLN_BEGIN_NAMESPACE

namespace qln_internal {

namespace {
#if defined(__x86_64__) || defined(__i386__)
constexpr uint32_t kX87Rounding = 0x0C00;    // rounding control; 00 is to nearest
constexpr uint32_t kMxcsrFlushToZero = 0x8000;
constexpr uint32_t kMxcsrRounding = 0x6000;  // 00 is to nearest

uint32_t readX87() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void writeX87(uint32_t value) {
  uint16_t const cw = static_cast<uint16_t>(value);
  __asm__ volatile("fldcw %0" : : "m"(cw));
}
#elif defined(__aarch64__)
constexpr uint64_t kFpcrFlushToZero = uint64_t(1) << 24;
constexpr uint64_t kFpcrRounding = uint64_t(3) << 22;  // 00 is to nearest

uint64_t readFpcr() {
  uint64_t v;
  __asm__ volatile("mrs %0, fpcr" : "=r"(v));
  return v;
}
void writeFpcr(uint64_t v) { __asm__ volatile("msr fpcr, %0" : : "r"(v)); }
#endif
}  // namespace

QLNFloatingPointMode::QLNFloatingPointMode(char const* label) : mLabel(label) {
#if defined(__x86_64__) || defined(__i386__)
  mSavedControl = readX87();
  // The x87 precision control and exception masks stay as the caller set them.
  writeX87(mSavedControl & ~kX87Rounding);
  mSavedMxcsr = _mm_getcsr();
  // Found as 0x7F80 (rounding 11), MXCSR becomes 0x9F80.
  _mm_setcsr((mSavedMxcsr & ~kMxcsrRounding) | kMxcsrFlushToZero);
#elif defined(__aarch64__)
  uint64_t const fpcr = readFpcr();
  // The low half is enough: the bits restored later are 22 to 24.
  mSavedControl = static_cast<uint32_t>(fpcr);
  writeFpcr((fpcr & ~kFpcrRounding) | kFpcrFlushToZero);
#else
  mSavedControl = static_cast<uint32_t>(std::fegetround());
  std::fesetround(FE_TONEAREST);
#endif
}

QLNFloatingPointMode::~QLNFloatingPointMode() {
#if defined(__x86_64__) || defined(__i386__)
  constexpr uint32_t bits = kMxcsrFlushToZero | kMxcsrRounding;
  // The register is read again because the saved word would wipe newer flags: 0x7F80 saved and
  // 0x9FA0 now give 0x7FA0, keeping 0x20.
  _mm_setcsr((_mm_getcsr() & ~bits) | (mSavedMxcsr & bits));
  writeX87((readX87() & ~kX87Rounding) | (mSavedControl & kX87Rounding));
#elif defined(__aarch64__)
  constexpr uint64_t bits = kFpcrFlushToZero | kFpcrRounding;
  writeFpcr((readFpcr() & ~bits) | (uint64_t(mSavedControl) & bits));
#else
  // Nothing but the rounding mode was changed here, so no merging is needed.
  std::fesetround(static_cast<int>(mSavedControl));
#endif
}

}  // namespace qln_internal

QLN_END_NAMESPACE
