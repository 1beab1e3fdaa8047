// Peak replacement inside the FFT analysis with the true envelope and shape invariance: the
// partials named by "-vu_repset" are re-synthesised in every voiced frame and never serve as
// the source of another partial.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../analyse/fft/AnalysisChain.h"
#include "../analyse/fft/fft_test_support.h"
#include "qln/modules/peaks/PeakProcessor.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100.0;
constexpr double kF0 = 150.0;

// Harmonics of 150 Hz up to 6 kHz falling 3 dB an octave, each on the frame's envelope:
// no partial lies under it, so only the listed ones are replaced.
std::vector<float> tone(int frames) {
  std::vector<float> x(frames, 0.0f);
  for (int k = 1; k * kF0 < 6000.0; ++k) {
    double const a = 0.02 / std::sqrt(k);
    for (int n = 0; n < frames; ++n) x[n] += static_cast<float>(a * std::sin(2 * M_PI * k * kF0 * n / kRate + 0.3 * k * k));
  }
  return x;
}
}  // namespace

// Without the set a partial is re-synthesised only where its band has no master bin (in a
// clean tone now and then one of the forty): partials 3 and 5 keep their peaks in most
// frames. With it both are replaced in every frame whose window lies wholly in the tone, and
// neither is ever the source of another.
TEST(PeakReplacement, ListedPartialsAreAlwaysReplacedAndNeverSources) {
  qln_test::loadCatalogue();
  struct Case {
    char const* name;
    char const* set;  // "-vu_repset", null for none
  } const cases[] = {{"-vu_rep 6 alone", nullptr}, {"-vu_repset 3 5", "3 5"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char const*> args = {"-Afft", "1t", "-envf0max", "300", "-M1024", "-N2048", "-P0", "-D1", "-R44100",
                                     "-Z", "-shape", "1", "-Vuf", "-4", "-F0", "150", "-transke", "300", "-vu_rep", "6"};
    if (c.set) args.insert(args.end(), {"-vu_repset", c.set});
    qln_test::AnalysisChain chain(args);
    PeakProcessor const* peaks = chain.fft().mPeakProc.get();
    ASSERT_NE(peaks, nullptr);
    int frames = 0, listedReplaced = 0, listedSources = 0;
    bool feeding = true;
    qln_test::RingFeeder feeder(chain.g, [&]() -> bool {
      bool const more = chain.in->run(true) != ISEOF;
      chain.front->run(true);
      for (int rc = chain.shell->run(true); rc == ISZERO || rc == ISSKIP; rc = chain.shell->run(false))
        if (rc == ISZERO) break;
      // The replacement of the frame the envelope stage handled last; the first four
      // windows (hop 256, window 1024) reach before the tone, the last ones past its end.
      LorvekVector<int> const& source = peaks->mPartialSource;
      if (!feeding || source.size() < 6 || chain.out().fhead.mInTime < 1024 / kRate) return more;
      ++frames;
      listedReplaced += source[2] >= 0 && source[4] >= 0 && peaks->mPartialState[2] == 192 &&
                        peaks->mPartialState[4] == 192;
      for (int k = 0; k < source.size(); ++k) listedSources += source[k] == 2 || source[k] == 4;
      return more;
    });
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::vector<float> const x = tone(6615);
#else
    std::vector<float> const x = tone(13230);
#endif
    feeder.process(x.data(), static_cast<int>(x.size()));
    feeding = false;
    feeder.finish();
    ASSERT_GT(frames, 10);
    if (c.set) {
      EXPECT_EQ(listedReplaced, frames);
      EXPECT_EQ(listedSources, 0);
    } else {
      EXPECT_LT(listedReplaced, frames / 4);
    }
    std::printf("%s: partials 3 and 5 replaced in %d of %d frames\n", c.name, listedReplaced, frames);
  }
}
