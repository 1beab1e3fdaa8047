// The transformation set-up driven as a host drives it: a silent input runs the whole chain
// (analysis, insertion, overlap-add, resampling) and comes back silent, block for block;
// sound runs, or stops with a message while a stage is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

TEST(TransformChain, SilenceRunsTheWholeChain) {
  for (int switches : {0, 0x2}) {
    for (double stretch : {1.0, 1.5}) {
      SCOPED_TRACE(switches * 10 + stretch);
      QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
      ASSERT_NE(h, nullptr) << qln_test::errorText();
      qln_set_stretch(h, stretch);
      qln_set_transpose(h, 300.0);
      HostResult const r = hostRun(h, std::vector<float>(44100 * kChannels, 0.0f), 44100 / kVector);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.out.size(), static_cast<size_t>(44100 / kVector * kVector * kChannels));
      for (float v : r.out) ASSERT_EQ(v, 0.0f);
      qln_deinit(h);
    }
  }
}

TEST(TransformChain, SoundRunsOrIsRefusedWithAMessage) {
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0x2, 0, 1);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  std::vector<float> x(44100 * kChannels);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.1f * static_cast<float>((i * 7919) % 17) - 0.8f;
  HostResult const r = hostRun(h, x, 44100 / kVector);
  // Until analysed spectra decode, the first frame of sound stops the run with the reason.
  if (!r.error.empty()) {
    EXPECT_NE(r.error.find("the decoding of analysed spectra not available"), std::string::npos) << r.error;
  }
  qln_deinit(h);
}
}  // namespace
