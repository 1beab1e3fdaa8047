// The phase-synchronised transformation set-up: its vector word for word for the flag rows,
// the slots in order of appearance, the refusals, and the handles the vectors give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/CfTransformSetup.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;
using Words = std::vector<std::string>;

namespace {

// GoogleTest takes ownership of the environment and deletes it itself. Registering it in a
// namespace-scope initialiser puts it in place before the tests run.
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

// The third value is 4 / 0.75 = 5.333..., so it differs from the other two and a swapped field
// would show in the "-oversamp" word as "4.000000/4.000000,,5.333333".
OSControlParams const kOs{4.0, 4.0, 4.0 / 0.75};

// The channel count and the value list are set independently, so a test can ask for two channels
// with an empty list.
ICPSParams icps(int channels, std::vector<int32_t> values = {}) {
  ICPSParams p;
  p.mNumChannels = channels;
  p.mChannels = std::move(values);
  return p;
}

// Only what a test varies is a parameter. The sound's rate stays at 44100, and the default procSr
// of 0 stands for no separate processing rate, so no "-H" word appears.
Words words(int flags, int channels = 2, int M = 1024, int fftOver = 0, int procSr = 0,
            std::vector<int32_t> values = {1, 2}) {
  return planCfTransform(icps(channels, values), M, fftOver, 44100, procSr, 1200.0, kOs, flags, eTransAuto).args.words();
}

// The words from `first` on, n of them.
Words from(Words const& w, std::string const& first, size_t n) {
  // The search takes the first exact match. A missing word gives an empty result and n is cut to
  // the words that remain, so a wrong vector fails the comparison instead of reading past the end.
  auto it = std::find(w.begin(), w.end(), first);
  if (it == w.end()) return {};
  return Words(it, it + std::min<size_t>(n, static_cast<size_t>(w.end() - it)));
}

bool has(Words const& w, std::string const& word) { return std::find(w.begin(), w.end(), word) != w.end(); }

}  // namespace

TEST(CfTransformArguments, PlainVectorWithoutFlags) {
  // M = 1000 is rounded up to the power of two 1024, and fftOver = 1 doubles that once, hence
  // "-N2048" beside an unrounded "-M1000".
  TransformPlan const p = planCfTransform(icps(2), 1000, 1, 44100, 0, 1200.0, kOs, 0, eTransAuto);
  Words const expected = {"qln",   "-A",        "-resS", "50",     "-Z",     "-Imem",   "-nmt",
                          "-quiet", "-numC",    "2",     "-oversamp", "4.000000/4.000000,,5.333333",
                          "-synsub", "4",       "-M1000", "-N2048", "-P0",    "-D1",     "-R44100", "--"};
  EXPECT_EQ(p.args.words(), expected);
  // Without flags no "@n@" placeholder is written, and -1 marks each index as having no slot.
  EXPECT_EQ(p.args.slotsUsed(), 0);
  for (int idx : {p.f0MaxIdx, p.lpcOrderIdx, p.rescaleIdx0, p.rescaleIdx1, p.warpIdx, p.rdIdx, p.vuErrLevIdx,
                  p.sinRemixIdx, p.noiseRemixIdx, p.tdAmpFacIdx, p.tdRelaxIdx, p.tdRelaxToIdx})
    EXPECT_EQ(idx, -1);
}

TEST(CfTransformArguments, FftSizeAndRates) {
  struct Case {
    int M, fftOver;
    // The size is the next power of two at or above M, shifted left by fftOver: 3 gives 4, 4 stays
    // 4, 5 gives 8, 1024 << 2 gives 4096 and 4 << 16 gives 262144.
    char const* word;
  } const cases[] = {{3, 0, "-N4"}, {4, 0, "-N4"}, {5, 0, "-N8"}, {1024, 2, "-N4096"}, {3, 16, "-N262144"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.M);
    // Position 15 is where the "-N" word stands in the plain vector. A word added before it shifts
    // the index, which must then be changed here too.
    EXPECT_EQ(words(0, 2, c.M, c.fftOver)[15], c.word);
  }
  // The processing rate is written only when it differs from the sound's.
  EXPECT_FALSE(has(words(0, 2, 1024, 0, 44100), "-H44100"));
  EXPECT_EQ(from(words(0, 2, 1024, 0, 22050), "-R44100", 3), (Words{"-R44100", "-H22050", "--"}));
}

TEST(CfTransformArguments, FlagRowsAndTheirSlots) {
  // Transposition keeping the envelope: the "-Afft" analysis, slot 0 the envelope f0 maximum.
  TransformPlan const ke = planCfTransform(icps(2), 1024, 0, 44100, 0, 700.0, kOs, 0x82, eTransFreq);
  Words const w = ke.args.words();
  EXPECT_EQ(Words(w.begin(), w.begin() + 6), (Words{"qln", "-Afft", "1t", "-envf0max", "@0@", "-resS"}));
  EXPECT_EQ(from(w, "-resM", 11),
            (Words{"-resM", "700.000000", "-trans", "0", "-transke", "0", "-envmo", "513", "-transmo", "2", "--"}));
  EXPECT_EQ(ke.f0MaxIdx, 0);
  // Without 0x80, transposition writes no envelope words and keeps "-A".
  Words const t = words(0x2);
  EXPECT_EQ(t[1], "-A");
  EXPECT_FALSE(has(t, "-transke"));

  // Slots are numbered as their words are written. With 0x10 and 0x40 together the remix pair
  // takes 0 and 1, which leaves 2 for the error level; with 0x40 alone the error level gets slot
  // 0.
  TransformPlan const remix = planCfTransform(icps(2), 1024, 0, 44100, 0, 1200.0, kOs, 0x50, eTransAuto);
  EXPECT_EQ(from(remix.args.words(), "-shape", 13),
            (Words{"-shape", "1", "-Vuf", "-4", "-tr_filt", "50", "-sh_ovmod", "1", "-vu_remix", "@0@,@1@",
                   "-vu_errlev", "@2@", "--"}));
  EXPECT_EQ(remix.sinRemixIdx, 0);
  EXPECT_EQ(remix.noiseRemixIdx, 1);
  EXPECT_EQ(remix.vuErrLevIdx, 2);
  EXPECT_EQ(planCfTransform(icps(2), 1024, 0, 44100, 0, 1200.0, kOs, 0x40, eTransAuto).vuErrLevIdx, 0);
  EXPECT_EQ(from(words(0x30), "-vu_remix", 4), (Words{"-vu_remix", "@0@,@1@", "-vu_res", "1"}));

  // The f0 maximum stands near the front of the vector and so gets slot 0, ahead of the scaling
  // pair (1, 2) and the warp (3).
  TransformPlan const scal = planCfTransform(icps(2), 1024, 0, 44100, 0, 1200.0, kOs, 0x200 | 0x400, eTransAuto);
  EXPECT_EQ(from(scal.args.words(), "-Afft", 6), (Words{"-Afft", "1t", "-envf0max", "@0@", "-envp", "1"}));
  EXPECT_EQ(from(scal.args.words(), "-envscal-pw", 5), (Words{"-envscal-pw", "@1@,@2@", "-envwarp", "@3@", "--"}));
  EXPECT_EQ(scal.f0MaxIdx, 0);
  EXPECT_EQ(scal.rescaleIdx0, 1);
  EXPECT_EQ(scal.rescaleIdx1, 2);
  EXPECT_EQ(scal.warpIdx, 3);
  // With 0x800 in place of 0x400 the LPC order takes slot 0 and the f0 maximum gets none, so its
  // index must stay -1.
  TransformPlan const lpc = planCfTransform(icps(2), 1024, 0, 44100, 0, 1200.0, kOs, 0x200 | 0x800, eTransAuto);
  EXPECT_EQ(from(lpc.args.words(), "-Afft", 4), (Words{"-Afft", "20", "-lpcorder", "@0@"}));
  EXPECT_EQ(lpc.lpcOrderIdx, 0);
  EXPECT_EQ(lpc.f0MaxIdx, -1);

  // The words of 0x10 come first and use up slots, so the three time-domain values start at 3 and
  // end at 5.
  TransformPlan const td = planCfTransform(icps(2), 1024, 0, 44100, 0, 1200.0, kOs, 0x8 | 0x10, eTransAuto);
  EXPECT_EQ(from(td.args.words(), "-td_ampfac", 6),
            (Words{"-td_ampfac", "@3@", "-td_relax", "@4@", "-td_relaxto", "@5@"}));
  EXPECT_EQ(td.tdRelaxToIdx, 5);
  EXPECT_TRUE(has(td.args.words(), "-P1"));
  EXPECT_TRUE(has(words(0x4), "-P1"));
}

TEST(CfTransformArguments, InterChannelSynchronisation) {
  // The "-icps" word needs both flag 0x1 and more than one channel. The listed values follow 1500,
  // and an empty list leaves 1500 alone without a trailing comma.
  EXPECT_EQ(from(words(0x1, 2, 1024, 0, 0, {3, 4}), "-icps", 3), (Words{"-icps", "1500,3,4", "-R44100"}));
  EXPECT_EQ(from(words(0x1, 2, 1024, 0, 0, {}), "-icps", 2), (Words{"-icps", "1500"}));
  EXPECT_FALSE(has(words(0x1, 1), "-icps"));
  EXPECT_FALSE(has(words(0, 2), "-icps"));
  // 1500 and 101 values ",1234" make 509 characters: with 2 more (",5") the text and its zero
  // fill 512 bytes; one more character does not fit.
  std::vector<int32_t> values(101, 1234);
  values.push_back(5);
  EXPECT_EQ(from(words(0x1, 2, 1024, 0, 0, values), "-icps", 2)[1].size(), 511u);
  // Now ",56" brings the text to 509 + 3 = 512 characters, and its closing zero would need a 513th
  // byte.
  values.back() = 56;
  try {
    words(0x1, 2, 1024, 0, 0, values);
    // EXPECT_THROW would check only the type, so the try block is written out to compare the
    // message, including its final newline.
    FAIL() << "no refusal";
  } catch (QLNError const& e) {
    EXPECT_STREQ(e.what(), "qln_cf_transform::interchannel string storage exhausted\n");
  }
}

TEST(CfTransformArguments, RefusedSettings) {
  // Each row spoils one thing in an otherwise accepted set-up. 17 is one past the largest fftOver
  // accepted above, and 2^20 shifted by 11 is 2^31, one more than a 32-bit int holds.
  struct Case {
    int M, fftOver, sr;
    double oversamp;
  } const cases[] = {{0, 0, 44100, 4.0}, {1024, -1, 44100, 4.0}, {1024, 17, 44100, 4.0}, {1 << 20, 11, 44100, 4.0},
                     {1024, 0, 0, 4.0},  {1024, 0, 44100, 0.0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.M << " " << c.fftOver << " " << c.sr << " " << c.oversamp);
    OSControlParams const os{c.oversamp, c.oversamp, 5.0};
    EXPECT_THROW(planCfTransform(icps(2), c.M, c.fftOver, c.sr, 0, 1200.0, os, 0, eTransAuto), QLNError);
    // The stored text is overwritten on each pass, so a message left by the previous case cannot
    // satisfy the check below.
    setErrorMessage("an older text");
    // The same settings that make the planner throw must come out of this entry point as a null
    // handle with a stored message.
    EXPECT_EQ(init_cf_transform(icps(2), c.M, c.fftOver, c.sr, 0, 1200.0, os, 64, 0, eTransAuto), nullptr);
    EXPECT_NE(qln_test::errorText().find("init_cf_transform::"), std::string::npos) << qln_test::errorText();
  }
}

// Every row's vector goes through the engine's parser: a handle with the plan's slots, or
// a refusal of a stage this build does not hold yet, never of a word.
TEST(CfTransformHandles, EveryRowParsesIntoAHandleWithItsSlots) {
  int const rows[] = {0, 0x1, 0x2, 0x82, 0x4, 0x8, 0x10, 0x30, 0x40, 0x50, 0x100, 0x200, 0x600, 0xA00, 0x2 | 0x40, 0x82 | 0x100};
  for (int flags : rows) {
    SCOPED_TRACE(flags);
    setErrorMessage("an older text");
    QLNConfigInfo* h = init_cf_transform(icps(2, {1, 2}), 1024, 1, 44100, 0, 1200.0, kOs, 64, flags, eTransTime);
    // The plan is built from the same arguments as the handle, so its indices and slot count are
    // the reference for the checks below.
    TransformPlan const p = planCfTransform(icps(2, {1, 2}), 1024, 1, 44100, 0, 1200.0, kOs, flags, eTransTime);
    // A null handle is accepted only with the "cannot yet do" text. There is then nothing to
    // compare or release, so the loop moves on.
    if (!h) {
      std::string const text = qln_test::errorText();
      EXPECT_NE(text.find("cannot yet do"), std::string::npos) << text;
      continue;
    }
    EXPECT_EQ(h->mMode, 1);
    EXPECT_EQ(h->mF0MaxIdx, p.f0MaxIdx);
    EXPECT_EQ(h->mLpcOrderIdx, p.lpcOrderIdx);
    EXPECT_EQ(h->mSinRemixIdx, p.sinRemixIdx);
    EXPECT_EQ(h->mVuErrLevIdx, p.vuErrLevIdx);
    EXPECT_EQ(h->mTdRelaxToIdx, p.tdRelaxToIdx);
    EXPECT_EQ(h->mEnvRescaleIdx1, p.rescaleIdx1);
    EXPECT_EQ(h->mEnvWarpIdx, p.warpIdx);
    // These fields stay -1 in every row that yields a handle, even where the plan gives the f0
    // maximum or the LPC order a slot.
    for (int idx : {h->mFilterF0MaxIdx, h->mFilterLpcOrderIdx, h->mFilterEnvRescaleIdx0, h->mEnvRdIdx})
      EXPECT_EQ(idx, -1);
    // Slot indices address mRtParams directly, as the warp check below does, so it needs at least
    // one entry per slot.
    EXPECT_GE(h->mInstance->mRtParams.size(), p.args.slotsUsed());
    if (p.warpIdx >= 0) {
      // The warp starts as the identity on {0, sr}: source then target frequencies.
      Globals const& g = *static_cast<Globals const*>(h->mInstance);
      // The length is asserted before the array is read: two source and two target frequencies
      // make 4.
      ASSERT_EQ(g.mEnvWarpArrays.length(0), 4);
      auto const v = g.mEnvWarpArrays[0];
      EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>{0, 44100, 0, 44100}));
      EXPECT_EQ(h->mInstance->mRtParams[p.warpIdx], 0.0);
    }
    qln_deinit(h);
  }
}
