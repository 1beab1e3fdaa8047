// The argument vectors the set-ups write: word for word, for the switch words and records
// that select each row, with the slots they number; the refusals of the builders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qln/core/CrossSetups.h"
#include "qln/core/TransformSetup.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;
using Words = std::vector<std::string>;

namespace {

// Passes the third factor on as the plain quotient, so 4 gives 5.333333 and 64 gives 85.33. The
// limits that show up in the written word are applied later, not here.
OSControlParams oversampling(double o) { return {o, o, o / 0.75}; }

// Runs both stages a set-up goes through: the switches become records, then the records become
// words and slot numbers. The defaults describe a mono sound with equal rates, so a test names
// just what it varies.
TransformPlan plan(int switches, int mode = 1, int channels = 1, int window = 1024, int fftOver = 0, int soundRate = 44100,
                   int rate2 = 44100, bool rate2IsOutputRate = true, double oversamp = 4.0) {
  TransformRecords const r = transformRecords(channels, window, fftOver, soundRate, rate2, 1200.0, oversampling(oversamp),
                                              switches, mode, rate2IsOutputRate);
  // A record whose pass flag is false goes in as a null pointer, which is how the planner learns
  // that its rows are to be left out.
  return planTransform(r.bp, r.os, r.passTp ? &r.tp : nullptr, r.passTd ? &r.td : nullptr, r.passVp ? &r.vp : nullptr,
                       r.passEp ? &r.ep : nullptr);
}

// The words from the first `first` on, `n` of them.
Words slice(ArgumentVector const& a, std::string const& first, size_t n) {
  Words const w = a.words();
  // The first match counts, which matters for words that occur twice, such as "-D1" in the plain
  // vector. Near the end of the vector the result is cut short, so a comparison fails instead of
  // reading past the last word.
  for (size_t i = 0; i < w.size(); ++i)
    if (w[i] == first) return Words(w.begin() + i, w.begin() + std::min(w.size(), i + n));
  return {};
}

// Compares whole words, so "-trans" is not found in a vector that holds just "-transke" or
// "-transmo".
bool has(ArgumentVector const& a, std::string const& word) {
  Words const w = a.words();
  return std::find(w.begin(), w.end(), word) != w.end();
}

TEST(TransformArguments, PlainVectorWithoutSwitches) {
  TransformPlan const p = plan(0);
  Words const expected = {"qln",   "-quiet", "-M1024",    "-N1024",
                          "-A",    "-D1",    "-Z",        "-Imem",
                          "-nmt",  "-numC",  "1",         "-oversamp",
                          "4.000000/4.000000,,5.333333", "-synsub", "4", "-P0",
                          "-D1",   "-R44100", "--"};
  EXPECT_EQ(p.args.words(), expected);
  // Like a C program's argv, the array has a null pointer behind its last word, and argc does not
  // count it.
  EXPECT_EQ(p.args.argv()[p.args.argc()], nullptr);
  // No word here holds an "@n@" placeholder, so no slot is handed out and each index below keeps
  // -1, the value for a control that does not exist.
  EXPECT_EQ(p.args.slotsUsed(), 0);
  for (int idx : {p.f0MaxIdx, p.lpcOrderIdx, p.rescaleIdx0, p.rescaleIdx1, p.warpIdx, p.rdIdx, p.vuErrLevIdx,
                  p.sinRemixIdx, p.noiseRemixIdx, p.tdAmpFacIdx, p.tdRelaxIdx, p.tdRelaxToIdx})
    EXPECT_EQ(idx, -1);
  EXPECT_FALSE(p.resample);
}

TEST(TransformArguments, FftSizeFromWindowAndOversampling) {
  // The window is rounded up to a power of two and then doubled as often as asked: 1000 becomes
  // 1024, and one doubling gives 2048. A window that is already a power of two stays, so 4 gives 4
  // while 5 gives 8.
  struct Case {
    int window, doublings;
    char const* word;
  } const cases[] = {{1000, 1, "-N2048"}, {3, 0, "-N4"}, {4, 0, "-N4"}, {5, 0, "-N8"}, {1024, 2, "-N4096"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.window);
    // Reads the size word by its position, so a word inserted ahead of "-N" breaks this test even
    // when the size is right.
    EXPECT_EQ(plan(0, 1, 1, c.window, c.doublings).args[3], c.word);
  }
}

TEST(TransformArguments, TranspositionAndEnvelopeRows) {
  TransformPlan const t = plan(0x2, 1);
  EXPECT_EQ(slice(t.args, "-resS", 4), (Words{"-resS", "50.000000", "-resM", "1200.000000"}));
  EXPECT_EQ(slice(t.args, "-trans", 4), (Words{"-trans", "0", "-transmo", "1"}));
  EXPECT_FALSE(has(t.args, "-transke"));

  TransformPlan const e = plan(0x2 | 0x80, 1);
  Words const w = e.args.words();
  // Takes words 3 to 9, which pins the envelope rows directly behind the FFT size as well as their
  // content.
  EXPECT_EQ(Words(w.begin() + 3, w.begin() + 10), (Words{"-N1024", "-Afft", "1t,2.000000", "-envf0max", "@0@", "-envmo", "513"}));
  EXPECT_EQ(slice(e.args, "-trans", 6), (Words{"-trans", "0", "-transke", "0", "-transmo", "1"}));
  EXPECT_EQ(e.f0MaxIdx, 0);
  // The two envelope kinds exclude each other's control: the "1t" envelope gets a slot for its
  // highest f0 and none for an LPC order. With 0x800 below it is the other way round.
  EXPECT_EQ(e.lpcOrderIdx, -1);

  // Scaling without transposition: envelope rows, no transposition rows; LPC with 0x800.
  TransformPlan const s = plan(0x200 | 0x800, 1);
  EXPECT_FALSE(has(s.args, "-trans"));
  // Slots are numbered in the order their words are written: the order takes 0, the rescaling pair
  // 1 and 2, the warp 3. Moving a row would renumber the controls behind it.
  EXPECT_EQ(slice(s.args, "-Afft", 8),
            (Words{"-Afft", "30", "-lpcorder", "@0@", "-envscal-pw", "@1@,@2@", "-envwarp", "@3@"}));
  EXPECT_EQ(s.lpcOrderIdx, 0);
  EXPECT_EQ(s.rescaleIdx0, 1);
  EXPECT_EQ(s.rescaleIdx1, 2);
  EXPECT_EQ(s.warpIdx, 3);
  EXPECT_EQ(s.f0MaxIdx, -1);

  // Preservation only with envelope parameters.
  EXPECT_EQ(slice(plan(0x200 | 0x400).args, "-envp", 2), (Words{"-envp", "1"}));
  // 0x400 alone brings no envelope record, so there is nothing for the preservation row to attach
  // to.
  EXPECT_FALSE(has(plan(0x400).args, "-envp"));
}

TEST(TransformArguments, RemixShapeAndTransientSlotsFollowTheEnvelopeSlots) {
  TransformPlan const r = plan(0x10 | 0x20);
  EXPECT_EQ(slice(r.args, "-vu_errlev", 6), (Words{"-vu_errlev", "@0@", "-vu_remix", "@1@,@2@", "-vu_res", "1"}));
  EXPECT_EQ(r.vuErrLevIdx, 0);
  EXPECT_EQ(r.sinRemixIdx, 1);
  EXPECT_EQ(r.noiseRemixIdx, 2);

  TransformPlan const shape = plan(0x2 | 0x40 | 0x80, 0);
  EXPECT_EQ(slice(shape.args, "-tr_filt", 2), (Words{"-tr_filt", "50"}));
  // The envelope's f0 maximum already holds slot 0 here, so the error level moves to 1. In the
  // remix case above, without an envelope, the same control had slot 0.
  EXPECT_EQ(slice(shape.args, "-vu_errlev", 6), (Words{"-vu_errlev", "@1@", "-shape", "1", "-sh_ovmod", "1"}));
  EXPECT_EQ(slice(shape.args, "-Vuf", 2), (Words{"-Vuf", "-4.000000"}));
  EXPECT_EQ(slice(shape.args, "-vu_fr", 2), (Words{"-vu_fr", "4000.000000,12000.000000"}));
  EXPECT_EQ(shape.args.words().back(), "--");

  TransformPlan const p2 = plan(0x4 | 0x1000);
  // The "-P" word follows the transient switches: "-P0" with none of them, "-P2" with 0x4 and
  // "-P1" with 0x8.
  EXPECT_TRUE(has(p2.args, "-P2"));
  EXPECT_EQ(slice(p2.args, "-td_harmbd", 2), (Words{"-td_harmbd", "0,1.500000,-1.000000,1.000000,0.900000,0.000000"}));
  EXPECT_EQ(slice(p2.args, "-td_nosync", 3), (Words{"-td_nosync", "-td_hoff", "0.400000"}));

  TransformPlan const tr = plan(0x8);
  EXPECT_TRUE(has(tr.args, "-P1"));
  EXPECT_TRUE(has(tr.args, "-td_thresh"));
  EXPECT_EQ(slice(tr.args, "-td_ampfac", 6), (Words{"-td_ampfac", "@0@", "-td_relax", "@1@", "-td_relaxto", "@2@"}));
  EXPECT_EQ(tr.tdRelaxToIdx, 2);
}

TEST(TransformArguments, RatesAndResampling) {
  // The DSP rate as output rate: "-R" the sound's, "-H" the DSP's, no resampler.
  TransformPlan const out = plan(0, 1, 1, 1024, 0, 44100, 48000, true);
  EXPECT_TRUE(has(out.args, "-R44100"));
  EXPECT_TRUE(has(out.args, "-H48000"));
  EXPECT_FALSE(out.resample);

  // A processing rate: a resampler ahead, the window scaled to the processing rate.
  TransformPlan const proc = plan(0, 1, 1, 1024, 0, 48000, 44100, false);
  EXPECT_TRUE(proc.resample);
  // The exact value is 940.8, and it is cut, not rounded to 941.
  EXPECT_EQ(proc.window, 940);                   // trunc(1024 * 44100 / 48000)
  // A quarter of the unrounded 940.8 is 235.2, cut to 235; the 4 is the default oversampling of
  // plan().
  EXPECT_EQ(proc.resampleBlock, 235);            // trunc(44100 * 1024 / 48000 / 4)
  EXPECT_EQ(proc.args[2], "-M940");
  EXPECT_TRUE(has(proc.args, "-R44100"));
  // Behind the resampler the instance reads and writes at 44100, so no separate output rate is
  // written.
  EXPECT_FALSE(has(proc.args, "-H44100"));
}

TEST(TransformArguments, SynthesisSkipIsKeptWhereTheParserTakesIt) {
  // The third number is the factor divided by 0.75, held between 3 and 64. For 2 the quotient 2.67
  // is raised to 3, 48 gives exactly 64, and for 64 the quotient 85.33 is lowered to 64.
  struct Case {
    double oversamp;
    char const* value;
  } const cases[] = {{2.0, "2.000000/2.000000,,3.000000"},
                     {4.0, "4.000000/4.000000,,5.333333"},
                     {48.0, "48.000000/48.000000,,64.000000"},
                     {64.0, "64.000000/64.000000,,64.000000"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.oversamp);
    EXPECT_EQ(slice(plan(0, 1, 1, 1024, 0, 44100, 44100, true, c.oversamp).args, "-oversamp", 2)[1], c.value);
  }
}

TEST(TransformArguments, InterChannelListAndItsLimit) {
  EXPECT_EQ(slice(plan(0x1, 1, 2).args, "-icps", 2), (Words{"-icps", "1500,1,2"}));
  EXPECT_FALSE(has(plan(0x1, 1, 1).args, "-icps"));
  // "1500" has 4 characters, and each channel adds a comma and its digits: 9 times 2, 90 times 3
  // and 54 times 4 make 508 together. Channel 154 would bring the list to 512, which is refused.
  EXPECT_EQ(slice(plan(0x1, 1, 153).args, "-icps", 2)[1].size(), 508u);
  try {
    plan(0x1, 1, 154);
    FAIL() << "154 channels fit";
  } catch (QLNError const& e) {
    // The line break at the end belongs to the message, so the comparison needs it.
    EXPECT_STREQ(e.what(), "addICPSArg::interchannel string storage exhausted\n");
    EXPECT_EQ(e.getType(), eQLNError);
    EXPECT_EQ(e.getCode(), -1);
  }
}

TEST(TransformArguments, RefusedModeAndEnvelopeType) {
  EXPECT_THROW(plan(0x2, 3), QLNError);
  EXPECT_NO_THROW(plan(0, 7));  // without bit 0x2 the mode is not read
  // Calls the planner directly with hand-made records, since this refusal depends on an envelope
  // type given without going through the switches.
  BasicProcessingParams bp;
  bp.mWindowSize = 512;
  bp.mSoundRate = 44100;
  MA_EnvelopeParams ep;
  ep.mEnvType = 1;
  try {
    planTransform(bp, oversampling(4.0), nullptr, nullptr, nullptr, &ep);
    FAIL();
  } catch (QLNError const& e) {
    EXPECT_STREQ(e.what(), "envelope type is not suitable for SpectrumParams");
  }
}

TEST(CrossArguments, VectorsOfThePart) {
  // The five values 0.1 to 0.5 are written as start values and share one placeholder for slots 0
  // to 4. The exponent gets slot 5 with no start value in the vector.
  ArgumentVector const plain = planCrossX(2, 1024, 1024, 0, 44100, 4.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.0, 0);
  Words const expected = {"qln", "-quiet", "-A", "-a", "-Z", "-nmt", "-Imem", "-imem", "-Gcross", "@0,1,2,3,4@",
                          "-numC", "2", "-oversamp", "4.000000", "-M1024", "-m1024", "-N1024", "-R44100",
                          "-X0.100000", "-x0.200000", "-Y0.300000", "-y0.400000", "-q0.500000", "-cross_exp", "@5@",
                          "--"};
  EXPECT_EQ(plain.words(), expected);

  // The FFT size comes from the larger of the two windows: 2048, doubled once, is 4096.
  EXPECT_TRUE(has(planCrossX(1, 1024, 2048, 1, 44100, 4.0, 0, 0, 0, 0, 0, 0, 0), "-N4096"));
  ArgumentVector const ps = planCrossX(1, 1024, 1024, 0, 44100, 4.0, 0, 0, 0, 0, 0, 0.8, 2);
  // The value is held between 0 and 0.5, so 0.8 is written as 0.5 and -1.0 as 0. The last argument
  // picks the row: 2 gives "-P1", 1 gives "-P0", and 0 above writes neither.
  EXPECT_EQ(slice(ps, "-P1", 3), (Words{"-P1", "-cross_ps", "0.500000"}));
  EXPECT_EQ(slice(planCrossX(1, 1024, 1024, 0, 44100, 4.0, 0, 0, 0, 0, 0, -1.0, 1), "-P0", 3),
            (Words{"-P0", "-cross_ps", "0.000000"}));
}

TEST(SourceFilterArguments, SlotsOfSourceAndFilter) {
  SourceRescalingParams source{1, 800.0, 2.0, 40, 1.0, 1.0, 0};
  EnvelopeParams filter{0, 500.0, 2.0, 30};
  SourceFilterPlan const p = planSourceFilter(2, 1024, 2048, 1, 44100, 4.0, 2, &source, filter);
  // In a shared word the source stands left of "::" and the filter right of it. The filter's
  // rescaling pair is numbered first, so the source's pair reads "@4@,@5@" although it is written
  // ahead of "@2@,@3@".
  Words const expected = {"qln", "-quiet", "-Z", "-nmt", "-Imem", "-imem", "-Pn", "-pn", "-numC", "2", "-M1024",
                          "-m2048", "-Np1", "-R44100", "-oversamp", "4.000000", "-Afft", "1t,2.000000", "-alpc",
                          "-envf0max", "@0@", "-lpcorder", "::@1@", "-Gmul", "-envscal", "@4@,@5@::@2@,@3@", "--"};
  EXPECT_EQ(p.args.words(), expected);
  EXPECT_EQ(p.f0MaxIdx, 0);
  EXPECT_EQ(p.filterLpcOrderIdx, 1);
  EXPECT_EQ(p.filterRescaleIdx0, 2);
  EXPECT_EQ(p.rescaleIdx1, 5);
  EXPECT_EQ(p.lpcOrderIdx, -1);
  EXPECT_EQ(p.filterF0MaxIdx, -1);

  // Without a source record "-Afft" stands bare and the filter's slots start at 0. The argument
  // ahead of the source picks the combination word: 0 gives "-Gamul", 1 "-Gpmul" and 2 "-Gmul".
  SourceFilterPlan const f = planSourceFilter(1, 1024, 1024, 0, 44100, 4.0, 0, nullptr, EnvelopeParams{1, 500.0, 2.0, 30});
  EXPECT_EQ(slice(f.args, "-Afft", 9),
            (Words{"-Afft", "-atenv", "1,2.000000", "-envf0max", "::@0@", "-Gamul", "-envscal", "::@1@,@2@", "--"}));
  EXPECT_EQ(f.rescaleIdx0, -1);
  EXPECT_EQ(f.filterRescaleIdx1, 2);

  // An LPC source: no word of its own, but its slot.
  SourceRescalingParams lpc{0, 0.0, 2.0, 40, 1.0, 1.0, 0};
  SourceFilterPlan const l = planSourceFilter(1, 1024, 1024, 0, 44100, 4.0, 1, &lpc, filter);
  EXPECT_EQ(slice(l.args, "-Afft", 5), (Words{"-Afft", "-alpc", "-lpcorder", "@0@::@1@", "-Gpmul"}));
}

TEST(ResampleArguments, VectorOfThePart) {
  // "-R" carries the incoming rate and "-H" the outgoing one, so swapping the two rate arguments
  // would show here.
  Words const expected = {"qln", "-M512", "-nmt", "-H48000", "-resS", "50", "-Imem", "-numC", "2", "-quiet", "-R44100",
                          "--"};
  ArgumentVector const a = planResample(2, 512, 44100, 48000, 50);
  EXPECT_EQ(a.words(), expected);
  EXPECT_EQ(a.argc(), 12);
}

}  // namespace
