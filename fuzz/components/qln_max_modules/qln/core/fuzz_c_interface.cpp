// Fuzz target: a set-up of the C interface from random values (NaN, infinities, huge and
// negative ones among them), then setters, processing, resets and output in random order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "qln/core/QLNLibrary.h"
#include "qln/core/qln_interface.h"
#include "fuzz_support.h"

namespace {

class Reader {
 public:
  Reader(uint8_t const* data, size_t size) : mData(data), mSize(size) {}
  bool done() const { return mAt >= mSize; }
  uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }
  template <class T>
  T pick(std::initializer_list<T> values) {
    return values.begin()[byte() % values.size()];
  }
  // Sizes that are refused, or small enough to be set up and run in a few milliseconds: an
  // accepted window of 2^30 samples is the set-up's cost, not a fault. Under the sanitizers
  // and coverage, a window of 2048 with every feature at FFT oversampling 3 takes about 5 s to
  // set up, so the accepted ones stay near 1024.
  int window() {
    if (byte() & 1) return 64 + 4 * byte();
    return pick<int>({INT32_MIN, -1, 0, 1, 2, 3, 4, 5, (1 << 30) + 1, INT32_MAX});
  }
  int fftOver() { return pick<int>({-1000, -1, 0, 1, 2, 3, 17, 20, 40, INT32_MAX}); }
  int rate() { return pick<int>({INT32_MIN, -44100, 0, 8000, 22050, 44100, 48000, 96000}); }
  int channels() { return pick<int>({INT32_MIN, -1, 0, 1, 1, 2, 2, 257, INT32_MAX}); }
  int outBuffer() { return pick<int>({INT32_MIN, -1, 0, 1, 64, 64, 512, (1 << 22) + 1, INT32_MAX}); }
  // Times the position check refuses, or within 0.1 s of the stream: a frame placed far from
  // the stream makes the next streamed block run the analysis over the whole distance (a frame
  // placed 1200 s back gives 1200 s of output; 1 s at a window of 68 is 8,000 steps), the cost
  // of what was asked.
  double frameTime() {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (byte() & 1) return (static_cast<int>(byte()) - 128) / 1280.0;
    return pick<double>({kNaN, kInf, -kInf, 1e300, -1e300, 0.0});
  }
  double number() {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (byte() & 1) return (static_cast<int>(byte()) - 128) / 16.0;
    return pick<double>({kNaN, kInf, -kInf, 0.0, -1.0, 1e-9, 0.01, 1.0, 100.0, 1200.0, -1200.0, 1e5, -1e5, 1e9,
                         1e300, -1e300, 22050.0});
  }

 private:
  uint8_t const* mData;
  size_t mSize;
  size_t mAt = 0;
};

QLN_handleS* setUp(Reader& r) {
  switch (r.byte() % 3) {
    case 0: {
      int const ch = r.channels(), w = r.window(), fo = r.fftOver(), sr = r.rate(), obuf = r.outBuffer();
      double const maxTrans = r.number(), os = r.pick<double>({4.0, 2.0, 8.0, 1.0, -1.0, 0.0, 100.0}) + (r.byte() & 1 ? r.number() : 0);
      int const switches = r.byte() | (r.byte() << 8);
      return qln_init_cf_transform_sr(ch, w, fo, sr, sr, maxTrans, os, obuf, switches, r.byte() % 4 - 1, 1);
    }
    case 1: {
      int const ch = r.channels(), w0 = r.window(), w1 = r.window(), fo = r.fftOver(), sr = r.rate();
      double const os = r.pick<double>({4.0, 2.0, 8.0, -1.0}) + (r.byte() & 1 ? r.number() : 0);
      double p[7];
      for (double& v : p) v = r.number();
      int const obuf = r.outBuffer();
      return qln_init_crossX(ch, w0, w1, fo, sr, os, p[0], p[1], p[2], p[3], p[4], p[5], obuf, p[6], r.byte() & 7);
    }
    default: {
      int const ch = r.channels(), w0 = r.window(), w1 = r.window(), fo = r.fftOver(), sr = r.rate();
      double const os = r.pick<double>({4.0, 2.0, 8.0, -1.0}) + (r.byte() & 1 ? r.number() : 0);
      SourceRescalingParams const source{r.byte() & 1, r.number(), 2.0, r.byte() % 64, r.number(), r.number(), 0};
      EnvelopeParams const filter{r.byte() & 1, r.number(), 2.0, r.byte() % 64};
      RescalingFactors const factors{r.number(), r.number()};
      int const obuf = r.outBuffer();
      return qln_init_source_filter(ch, w0, w1, fo, sr, os, r.byte() % 3, (r.byte() & 1) ? &source : nullptr, &filter,
                                    (r.byte() & 1) ? &factors : nullptr, obuf, r.byte() & 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static bool const ready = [] {
    QLN_NAMESPACE::initLibrary(false);
    qln_setquiet(1);
    // Measured plans would spend the run planning FFTs, which is not what is fuzzed here.
    QLN_NAMESPACE::lf_set_plan_rigor(QLN_NAMESPACE::lf_PlanEstimate);
    return true;
  }();
  (void)ready;
  Reader r(data, size);
  QLN_handleS* h = setUp(r);
  char text[256];
  qln_getErrorMessage(text, sizeof text);
  if (!h) {
    qln_fuzz::require(text[0] != '\0', "a refused set-up leaves a text");
    return 0;
  }
  int const channels = 2;  // the set-ups above make at most two
  std::vector<float> in(64 * channels), out(4096 * channels);
  long at = 0;
  uint32_t noise = 1;
  // A tone over a floor 50 dB down, as sound has: of an exactly periodic tone the all-pole
  // model's poles lie on the unit circle and its envelope reaches 1e34, which the output check
  // below would take for the setters' fault.
  auto block = [&] {
    for (int k = 0; k < 64; ++k, ++at) {
      noise = noise * 1664525u + 1013904223u;
      float const hiss = 1e-3f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
      for (int c = 0; c < channels; ++c)
        in[k * channels + c] = 0.3f * std::sin(0.0627f * static_cast<float>(at % 100000)) + hiss;
    }
  };
  // Whatever was set, the setters refuse what would make the output non-finite.
  auto takeOutput = [&] {
    int const level = qln_getOBufSize(h);
    if (level <= 0) return;
    int const n = qln_getOutput_f(h, out.data(), std::min(level, 4096 / 2));
    for (int i = 0; i < n * channels; ++i) qln_fuzz::require(std::isfinite(out[i]), "the output stays finite");
  };
  for (int op = 0; op < 48 && !r.done(); ++op) {
    switch (r.byte() % 20) {
      case 0: case 1: case 2: case 3: {
        block();
        if (r.byte() & 1)
          qln_process_f(h, in.data(), 64);
        else
          qln_process2_f(h, in.data(), in.data(), 64);
        takeOutput();
        break;
      }
      case 4: qln_set_stretch(h, r.number()); break;
      case 5: qln_set_transpose(h, r.number()); break;
      case 6: qln_set_transpose_keepenv(h, r.number()); break;
      case 7: qln_set_env_rescale(h, r.number(), r.number()); break;
      case 8: qln_set_f0max(h, r.number()); qln_set_lpcorder(h, static_cast<int>(r.byte()) - 16); break;
      case 9: qln_setSNReMixVal(h, r.number(), r.number(), r.number()); break;
      case 10: qln_setTrReMixVal(h, r.number(), r.number(), r.number()); break;
      case 11: qln_set_crossx_params(h, r.number(), r.number(), r.number(), r.number(), r.number(), r.number()); break;
      case 12: {
        int const n = r.pick<int>({-1, 0, 1, 2, 3, 5, 1025});
        std::vector<double> from(std::max(n, 0)), to(std::max(n, 0));
        for (int k = 0; k < n; ++k) {
          from[k] = r.number();
          to[k] = r.number();
        }
        qln_set_env_warp_array(h, n, from.data(), to.data());
        break;
      }
      case 13: qln_reset(h); break;
      case 14: qln_set_filter_env_rescale(h, r.number(), r.number()); qln_set_tenv_filter_f0max(h, r.number()); break;
      case 15: qln_set_lpc_filter_order(h, r.pick<int>({INT32_MIN, -1, 0, 1, 30, 1024, INT32_MAX})); break;
      case 16: qln_set_glottis_Rd(h, r.number()); qln_set_noise_err(h, r.number()); break;
      case 17: qln_cover_range(h, r.number(), r.number(), r.number(), r.number()); break;
      case 18: {
        // A breakpoint list of any type 0 .. 6 (and outside), or a channel's f0 points.
        double times[3], values[3];
        int const n = r.byte() % 4;
        for (int k = 0; k < n; ++k) {
          times[k] = r.number();
          values[k] = r.number();
        }
        if (r.byte() & 1)
          qln_setBPFEntries(h, static_cast<int>(r.byte() % 9) - 1, r.byte() % 3, n, times, values);
        else
          qln_setMBpF0(h, static_cast<int>(r.byte() % 4) - 1, n, times, values);
        break;
      }
      default: {
        qln_getMaxDelay(h, r.number());
        qln_getDelay(h);
        int const window = qln_getWindowSize(h, 0);
        if (r.byte() & 1) {
          qln_finish(h, 0);
        } else if (window > 0 && window <= 1 << 16) {
          // One analysis window of every channel the handle may have.
          std::vector<float> frame(static_cast<size_t>(window) * channels, 0.1f);
          qln_process_frame_f(h, frame.data(), window, r.frameTime());
        }
        takeOutput();
        break;
      }
    }
  }
  qln_deinit(h);
  return 0;
}
