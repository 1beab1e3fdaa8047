// The set-ups end to end: each gives a handle whose instance was made from the vector the
// set-up writes, with the slots it numbered, or null with a fresh error text and nothing
// left allocated (the sanitizer build checks the failing paths for leaks).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/CrossSetups.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/TransformSetup.h"
#include "qln/core/qln_interface.h"

using namespace QLN_NAMESPACE;

namespace {

// Registered while statics are initialised, so it is in place before the tests run. The test
// framework takes ownership and deletes it, so nothing here may.
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

// Put into the error store before a call that may fail: a refusal that leaves this text in place
// has not reported its own reason.
char const* const kOld = "an older text";

using qln_test::errorText;

// The command line the instance keeps: every word and a blank.
std::string commandLineOf(ArgumentVector const& a) {
  // The last word gets a blank too, and the comparison with the instance's text is exact, so
  // trimming the line would break it.
  std::string line;
  for (std::string const& w : a.words()) line += w + " ";
  return line;
}

// The handle must not be null. Both casts are unchecked and rely on the handle being a
// QLNConfigInfo whose instance is a Globals.
std::string commandLineOf(QLN_handleS* h) {
  return static_cast<Globals*>(static_cast<QLNConfigInfo*>(h)->mInstance)->mCommandLine;
}

TEST(SetupHandles, TransformationForEverySwitch) {
  int const switches[] = {0,     0x1,   0x2,         0x2 | 0x80, 0x4,  0x8,   0x10,         0x10 | 0x20, 0x40,
                          0x100, 0x200, 0x200 | 0x800, 0x2 | 0x80 | 0x400, 0x4 | 0x1000, 0x2 | 0x40 | 0x200};
  for (int s : switches) {
    SCOPED_TRACE(s);
    setErrorMessage(kOld);
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 1, 44100, 44100, 1200.0, 4.0, 64, s, 1, 1);
    // These switch sets have to build. The others may still refuse, as long as they leave a fresh
    // error text.
    if (s == 0x40 || s == 0x1 || s == 0x4 || s == (0x4 | 0x1000) || s == 0x8 || s == 0x10 || s == (0x10 | 0x20)) {
      EXPECT_NE(h, nullptr) << "shape invariance, stereo and transient preservation and the remixes build: "
                            << errorText();
    }
    if (!h) {
      // Modules this build does not hold yet refuse by name.
      std::string const text = errorText();
      EXPECT_FALSE(text.empty());
      EXPECT_NE(text, kOld);
      continue;
    }
    // Plans the same set-up a second time to get the expected vector. The arguments have to stay
    // in step with the call above; its block size of 64 has no counterpart here.
    TransformRecords const r = transformRecords(2, 1024, 1, 44100, 44100, 1200.0, {4.0, 4.0, 4.0 / 0.75}, s, 1, true);
    TransformPlan const p = planTransform(r.bp, r.os, r.passTp ? &r.tp : nullptr, r.passTd ? &r.td : nullptr,
                                          r.passVp ? &r.vp : nullptr, r.passEp ? &r.ep : nullptr);
    // Equal command lines show that the handle's instance was made from the planned words; the
    // index checks below show that the slot numbers were copied to the handle as well.
    EXPECT_EQ(commandLineOf(h), commandLineOf(p.args));
    QLNConfigInfo const& c = *static_cast<QLNConfigInfo*>(h);
    EXPECT_EQ(c.mF0MaxIdx, p.f0MaxIdx);
    EXPECT_EQ(c.mLpcOrderIdx, p.lpcOrderIdx);
    EXPECT_EQ(c.mEnvWarpIdx, p.warpIdx);
    EXPECT_EQ(c.mVuErrLevIdx, p.vuErrLevIdx);
    EXPECT_EQ(c.mTdRelaxToIdx, p.tdRelaxToIdx);
    EXPECT_EQ(c.mFilterF0MaxIdx, -1);
    // Both rates are 44100, so no resampler is put ahead of the instance.
    EXPECT_EQ(c.mPreProcessor, nullptr);
    qln_deinit(h);
  }
}

TEST(SetupHandles, RefusalsInsideTheBuilder) {
  struct Case {
    char const* name;
    int channels, switches, mode, soundRate, rate2, rate2IsOutput;
    double oversamp;
    char const* text;  // null: any fresh text
  } const cases[] = {
      {"channel list too long", 154, 0x1, 1, 44100, 44100, 1, 4.0, "addICPSArg::interchannel string storage exhausted\n"},
      {"unknown transposition mode", 1, 0x2, 5, 44100, 44100, 1, 4.0, "init_cf_transform::unknown transposition domain selection"},
      // The resampler is made first and released when the parser refuses the oversampling.
      {"resampler ahead of a refused instance", 1, 0, 1, 48000, 44100, 0, 1.0, nullptr},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    setErrorMessage(kOld);
    QLN_handleS* h = qln_init_cf_transform_sr(c.channels, 1024, 0, c.soundRate, c.rate2, 1200.0, c.oversamp, 64, c.switches,
                                              c.mode, c.rate2IsOutput);
    EXPECT_EQ(h, nullptr);
    // Does nothing for the expected null, and releases the handle if a case builds against
    // expectation, since the check above does not stop the test.
    qln_deinit(h);
    if (c.text) {
      EXPECT_EQ(errorText(), c.text);
    } else {
      EXPECT_NE(errorText(), kOld);
    }
  }
}

TEST(SetupHandles, ResamplerHandle) {
  QLNConfigInfo* h = initResample(2, 512, 44100, 48000, 50);
  // Stops the test on null, because the lines below read through the handle.
  ASSERT_NE(h, nullptr) << errorText();
  EXPECT_EQ(commandLineOf(h), commandLineOf(planResample(2, 512, 44100, 48000, 50)));
  EXPECT_EQ(qln_getWindowSize(h, 0), 512);
  EXPECT_EQ(h->mMode, 1);
  // A resampler has none of these real-time controls, so their indices keep the value for no slot.
  for (int idx : {h->mF0MaxIdx, h->mLpcOrderIdx, h->mEnvWarpIdx, h->mCrossIdx[0], h->mSinRemixIdx}) EXPECT_EQ(idx, -1);
  qln_deinit(h);
}

TEST(SetupHandles, CrossAndSourceFilterEitherMakeTheirSlotsOrRefuse) {
  setErrorMessage(kOld);
  QLN_handleS* x = qln_init_crossX(1, 1024, 1024, 0, 44100, 4.0, 0.1, 0.2, 0.3, 0.4, 0.5, 2.0, 64, 0.0, 0);
  if (x) {
    QLNConfigInfo const& c = *static_cast<QLNConfigInfo*>(x);
    P_handle const& g = *c.mInstance;
    // The five cross-synthesis values and the exponent 2.0, in slot order. The 0.0 further back in
    // the call is not among them.
    double const initial[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 2.0};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(c.mCrossIdx[k], k);
      // The parameter array may be shorter than the slot numbers, so a value is compared just
      // where its slot exists.
      if (k < g.mRtParams.size()) {
        EXPECT_EQ(g.mRtParams[k], initial[k]);
      }
    }
    qln_deinit(x);
  } else {
    EXPECT_NE(errorText(), kOld);
  }

  setErrorMessage(kOld);
  EnvelopeParams const filter{1, 500.0, 2.0, 30};
  QLN_handleS* sf = qln_init_source_filter(1, 1024, 1024, 0, 44100, 4.0, 2, nullptr, &filter, nullptr, 64, 0);
  if (sf) {
    QLNConfigInfo const& c = *static_cast<QLNConfigInfo*>(sf);
    // With no source record the filter's controls come first: its f0 maximum takes slot 0 and its
    // rescaling pair starts at 1, while the source's index stays -1.
    EXPECT_EQ(c.mFilterF0MaxIdx, 0);
    EXPECT_EQ(c.mFilterEnvRescaleIdx0, 1);
    EXPECT_EQ(c.mEnvRescaleIdx0, -1);
    qln_deinit(sf);
  } else {
    EXPECT_NE(errorText(), kOld);
  }
  // The filter record is required, unlike the source, which was null in the call above as well.
  // The result is null, so there is no handle to release.
  EXPECT_EQ(qln_init_source_filter(1, 1024, 1024, 0, 44100, 4.0, 2, nullptr, nullptr, nullptr, 64, 0), nullptr);
}

}  // namespace
