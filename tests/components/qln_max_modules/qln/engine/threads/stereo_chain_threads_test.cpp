// A stereo transformation with stereo preservation ("-icps"), synchronised transient
// preservation and "-mt 2": two instances playing at once in two threads give the samples
// each gives alone. (An instance the host feeds keeps its chain in one part.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../TransientSound.h"
#include "qln/core/Globals.h"

using namespace qln_test;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

// The set-up of switches 1 and 4 (stereo and transient preservation), transients synchronised
// across the channels, in one thread or in `threads`.
ArgumentVector stereoArgs(int threads) {
  TransformRecords r = transformRecords(2, 1024, 0, 44100, 44100, 1200.0, {4.0, 4.0, 4.0 / 0.75}, 0x1 | 0x4, 0, true);
  // Set before planTransform, which takes this record by pointer and turns it into argument words;
  // once p exists its words no longer follow r.td.
  r.td.mNoSync = false;
  TransformPlan const p = planTransform(r.bp, r.os, nullptr, &r.td, nullptr, nullptr);
  ArgumentVector a;
  // The plan's words pass through in their order. Only "-nmt" is replaced, by the two words "-mt"
  // and the count, so with threads = 2 the argument list is one word longer and otherwise the
  // same.
  for (std::string const& w : p.args.words()) {
    if (w == "-nmt" && threads > 1) {
      a.add("-mt");
      a.addf("%d", threads);
    } else {
      a.add(w.c_str());
    }
  }
  return a;
}

struct Played {
  std::vector<float> out;
  std::string error;
  int parts = 0;
};

Played play(std::vector<float> const& x, int threads) {
  Played r;
  ArgumentVector const a = stereoArgs(threads);
  P_handle* h = nullptr;
  if (qlninit(a.argc(), a.argv(), &h, 4096, 0, nullptr)) {
    r.error = qln_test::errorText();
    return r;
  }
  // The count is read through the engine's own type behind the handle, and before shutdown, after
  // which h may not be used.
  r.parts = static_cast<int>(static_cast<Globals*>(h)->mParts.size());
  set_const_dilate(h, 1.5);
  std::vector<float> buf(2 * 4096);
  auto drain = [&] {
    // getOutput counts frames, while the buffer counts samples: room for 4096 frames is 2 * 4096
    // floats, and got frames append 2 * got values. The loop asks again until nothing is left.
    for (int got; (got = getOutput(h, buf.data(), 4096, nullptr)) > 0;) r.out.insert(r.out.end(), buf.begin(), buf.begin() + 2 * got);
  };
  int const n = static_cast<int>(x.size()) / 2;
  // The input goes in by 512 frames, the last block shortened by std::min: 1300 frames go in as
  // 512, 512 and 276. The first error ends the feeding.
  for (int i = 0; i < n && r.error.empty(); i += 512) {
    if (process<float const, float const>(h, x.data() + 2 * i, std::min(512, n - i), nullptr, 0) < 0)
      r.error = qln_test::errorText();
    drain();
  }
  if (r.error.empty() && processToEOF(h) < 0) r.error = qln_test::errorText();
  // Runs after a failure too, so that the samples made so far are kept and shutdown is still
  // reached.
  drain();
  shutdown(h);
  return r;
}

std::vector<float> stereoSound(unsigned seed) {
  TestSound s = makeSound(seed);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  s.x.resize(static_cast<size_t>(1.4 * kRate));  // the first onset
#else
  s.x.resize(static_cast<size_t>(2 * kRate));  // three onsets
#endif
  std::vector<float> stereo(2 * s.x.size());
  for (size_t i = 0; i < s.x.size(); ++i) {
    stereo[2 * i] = s.x[i];
    // The second channel is the first at half level and 10 samples later: frame 12 takes sample 2,
    // and frames 0 to 10 all take sample 0, which keeps the index from going below zero.
    stereo[2 * i + 1] = 0.5f * s.x[i > 10 ? i - 10 : 0];
  }
  return stereo;
}

TEST(StereoChainThreads, TwoInstancesAtOnceGiveTheirSamplesAlone) {
  std::vector<float> const sounds[2] = {stereoSound(3), stereoSound(8)};
  Played alone[2], together[2];
  for (int i = 0; i < 2; ++i) alone[i] = play(sounds[i], 2);
  // Each thread writes its own element of together, and both are joined before the results are
  // read, so no lock is needed.
  std::thread a([&] { together[0] = play(sounds[0], 2); });
  std::thread b([&] { together[1] = play(sounds[1], 2); });
  a.join();
  b.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(alone[i].error, "");
    ASSERT_EQ(together[i].error, "");
    EXPECT_EQ(alone[i].parts, 1) << "fed by the host: one part";
    // Both sizes count interleaved samples of two channels, so they compare directly.
    ASSERT_GT(alone[i].out.size(), sounds[i].size()) << "stretched by 1.5";
    ASSERT_EQ(alone[i].out.size(), together[i].out.size());
    double energy = 0.0;
    for (size_t k = 0; k < alone[i].out.size(); ++k) {
      ASSERT_EQ(alone[i].out[k], together[i].out[k]) << "sample " << k / 2 << " channel " << k % 2;
      // Summed so that two silent outputs, which would also be equal, don't pass.
      energy += double(alone[i].out[k]) * alone[i].out[k];
    }
    EXPECT_GT(energy, 0.0);
  }
}

}  // namespace
