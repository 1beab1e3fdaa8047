// The module base and the do-nothing module: connection bookkeeping, the connection
// print-out, and what a source, a pass-through and a sink do with frames.
#include <gtest/gtest.h>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/VoidModule.h"

using namespace QLN_NAMESPACE;

namespace {
// Checks the bookkeeping shared by modules, first through a minimal reader and then through a
// chain of do-nothing modules. Connecting stores the input, enters the module in the frame's
// reader list and hands the sample rate to the module's output, if it has one. In the chain, each
// module reads the frame its predecessor created, so connecting and running go from source to
// sink.
struct Reader : Module {
  explicit Reader(int32_t sex) { mSex = sex; }
  int32_t run(bool) override { return ISZERO; }
  DataFrame* connect(DataFrame* in) override {
    // The output must exist before the base connect, which writes the input's sample rate into it;
    // a female module is a pure sink and gets none.
    if (mSex != female) mOutput = new_connexion(4, 4096, false);
    return Module::connect(in);
  }
};

struct ModuleTest : ::testing::Test {
  static void SetUpTestSuite() {
    initLibrary(true);
    qln_test::loadShippedCatalogue();
  }
};
}  // namespace

TEST_F(ModuleTest, PrintTellsWhetherTheModuleIsConnected) {
  qln_test::ErrfileCapture out;
  DataFrame in(4, 4096, false);
  Reader m(Module::bi);
  m.print();
  EXPECT_EQ(out.take(), "\nmodule not connected\n");
  m.connect(&in);
  m.print();
  EXPECT_EQ(out.take(), "\nmodule connected\n");
}

TEST_F(ModuleTest, ConnectRecordsTheReaderAndTheSampleRate) {
  DataFrame in(4, 4096, false);
  // Set before connecting, since the rate is copied at that moment.
  in.fhead.mSampleRate = 48000.0;
  Reader a(Module::bi), sink(Module::female);
  EXPECT_EQ(a.connect(&in), &in);
  EXPECT_EQ(sink.connect(&in), &in);
  EXPECT_EQ(a.mConnected, 1);
  EXPECT_EQ(a.mInput, &in);
  EXPECT_EQ(a.mOutput->fhead.mSampleRate, 48000.0);
  EXPECT_EQ(sink.mOutput, nullptr);
  EXPECT_EQ(sink.mConnected, 1);
  // Readers are listed in the order they connected.
  ASSERT_EQ(in.mReaders.size(), 2u);
  EXPECT_EQ(in.mReaders[0], &a);
  EXPECT_EQ(in.mReaders[1], &sink);
}

TEST_F(ModuleTest, BaseDefaults) {
  Reader m(Module::bi);
  ModuleID id;
  EXPECT_EQ(m.matchesType(id), nullptr);
  EXPECT_FALSE(m.useBlocking());
  EXPECT_EQ(m.mOutCode, 4096);
  EXPECT_EQ(m.mConnected, 0);
  EXPECT_EQ(m.mInput, nullptr);
}

TEST_F(ModuleTest, VoidModulesMoveHeadersAndReportTheEnd) {
  VoidModule source(nullptr, Module::male, 0, 10, 4096);
  VoidModule pass(nullptr, Module::bi);
  VoidModule sink(nullptr, Module::female);
  // A source has no input and creates its output here, so this must precede the next connect,
  // which is given that frame.
  source.connect(nullptr);
  pass.connect(source.mOutput);
  sink.connect(pass.mOutput);
  ASSERT_NE(source.mOutput, nullptr);
  EXPECT_EQ(source.mOutput->size(), 10);
  EXPECT_EQ(source.mOutput->mWriter, &source);
  // The pass-through was given no size; it takes the 10 of its input.
  EXPECT_EQ(pass.mOutput->size(), 10);
  EXPECT_EQ(sink.mOutput, nullptr);

  EXPECT_EQ(source.run(true), ISZERO);
  source.mOutput->fhead.mInTime = 0.5;
  EXPECT_EQ(pass.run(true), ISZERO);
  EXPECT_EQ(pass.mOutput->fhead.mInTime, 0.5);
  source.mOutput->fhead.mInTime = 0.75;
  EXPECT_EQ(pass.run(false), ISZERO);  // no new input: nothing copied
  EXPECT_EQ(pass.mOutput->fhead.mInTime, 0.5);
  // The pass-through has to run before the sink: its step carries the end flag into the frame the
  // sink reads.
  source.mOutput->fhead.mEndOfInput = true;
  EXPECT_EQ(pass.run(true), ISEOF);
  EXPECT_EQ(sink.run(true), ISEOF);
  // The run without new input counts too.
  EXPECT_EQ(pass.runCount(), 3);
  pass.reset();
  EXPECT_EQ(pass.runCount(), 0);
}
