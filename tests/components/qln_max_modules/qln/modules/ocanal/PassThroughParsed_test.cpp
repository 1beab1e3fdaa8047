// The host's pass-through argument vector, parsed and checked, gives memory input channels
// whose frames the memory output channels store unchanged: the input comes out sample for
// sample.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "../icanal/MemoryInput.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"
#include "qln/modules/ocanal/Ocanal_Mem.h"
#include "qln/parser/checkpar.h"
#include "qln/parser/leccmd.h"

using namespace QLN_NAMESPACE;

namespace {

// Runs a command line through leccmd and checkpar, then builds one input and one output channel
// per side from the resulting Globals. The feeder pushes noise in blocks and calls the step
// lambda, which moves frames from input to output channels. The output buffer is emptied after
// each block and once more after the end of input.
TEST(PassThroughParsed, HostVectorPassesStereoThrough) {
  initLibrary(false);
  Globals g;
  char const* argv[] = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-M512", "--"};
  ASSERT_FALSE(leccmd(8, argv, &g, false));
  checkpar(&g);
  ParametresCanal& p = g.mCanal[0];
  EXPECT_EQ(p.mReadMode, "num-mem");
  EXPECT_FALSE(p.mCentredWindow) << "a pass-through input steps by whole windows";
  // The main routine gives a memory output 4-byte floats.
  g.mOcanal[0].mOutSampSize = 4;
  g.mOcanal[0].mOutSampCode = 0;

  std::unique_ptr<Module> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].reset(new_canal_num_mem(&g, &p, c, 0));
    out[c].reset(new_ocanal_mem(&g, c));
    out[c]->connect(in[c]->mOutput);
  }
  EXPECT_DOUBLE_EQ(g.mSampleRateOut, 44100.0);
  qln_test::RingFeeder feeder(g, [&] {
    bool more = true;
    for (int c = 0; c < 2; ++c) {
      if (in[c]->run(true) == ISEOF) more = false;
      // Runs even when the input has just reported its end, so the output channel sees that step
      // too.
      out[c]->run(true);
    }
    return more;
  });
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(2 * 20000);
  for (float& v : x) v = u(gen);
  std::vector<float> y;
  for (int i = 0; i < 20000; i += 64) {
    // The last block is short: 20000 = 312 * 64 + 32, so it holds 32 frames.
    int const n = std::min(64, 20000 - i);
    feeder.process(x.data() + 2 * i, n);
    int const m = g.mOutBuffer.available();
    size_t const at = y.size();
    y.resize(at + 2 * static_cast<size_t>(m));
    g.mOutBuffer.getData(y.data() + at, m);
  }
  feeder.finish();
  int const m = g.mOutBuffer.available();
  size_t const at = y.size();
  y.resize(at + 2 * static_cast<size_t>(m));
  g.mOutBuffer.getData(y.data() + at, m);
  // The output may be longer than the input, as the last frame is filled up with zeros, so only
  // the first x.size() values are compared.
  ASSERT_GE(y.size(), x.size());
  EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin()));
}

}  // namespace
