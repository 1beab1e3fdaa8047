// The resampler's inner loop: the outputs of one segment read along its gliding law, with the
// position and step held in registers and the dot products of one form inlined.
#pragma once

#include "qln/foundations/qln_namespace.h"
#include "qln/modules/resample/resample_dot.h"

QLN_BEGIN_NAMESPACE

namespace resample_span {

// What a span reads from and writes to; fixed while the front segment lasts.
struct Source {
  float const* cache;
  float const* table;  // the segment's kernel table, rows of rowLen
  float* out;          // the output buffer
  double segOutLen;    // the count at which the segment ends
  double twoA;         // the step's growth per output
  int cacheFill;
  int margin;          // samples the kernel needs beyond the index
  int bufLen;
  int rowLen;
  int filterOver;  // L
  int taps;        // 2N + 2 products per sum
};

// The read law's state between outputs.
struct State {
  double K;      // read position in cache samples
  double step;   // its advance to the next output
  double count;  // outputs of the segment so far
  int idx;       // trunc(K), clamped to the cache
  int w;         // write index into the output buffer
};

// Outputs from the state until the one that reaches the segment's end (true) or until the
// cache holds too few samples for the next (false). A full output buffer is fatal.
bool readPlain(State& s, Source const& src);
bool readSse(State& s, Source const& src);
bool readAvx(State& s, Source const& src);
bool readFma(State& s, Source const& src);

inline bool read(resample_dot::Form form, State& s, Source const& src) {
#ifdef QLN_RESAMPLE_AVX
  if (form == resample_dot::Form::fma) return readFma(s, src);
  if (form == resample_dot::Form::avx) return readAvx(s, src);
#endif
#ifdef QLN_RESAMPLE_SSE
  if (form != resample_dot::Form::plain) return readSse(s, src);
#endif
  return readPlain(s, src);
}

}  // namespace resample_span

QLN_END_NAMESPACE
