// Building patches: insertion and connection, the refused head, joining a second chain
// through a mixer (appended or shared), the refusals of a join, shared ownership of modules
// and the print-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "ChainModules.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/mixer/Module_Mixer.h"
#include "qln/modules/module/VoidModule.h"

using namespace QLN_NAMESPACE;
using qln_test::makePatch;

namespace {
// Counts its destructions in a counter the test owns; can fail its connection.
class Tracked : public VoidModule {
 public:
  // The counter is written from the destructor, so it must outlive the module; the tests declare
  // it before they build any patch.
  Tracked(int* destroyed, int32_t sex, int32_t canal = 0, int32_t size = 0)
      : VoidModule(nullptr, sex, canal, size), mDestroyed(destroyed) {}
  ~Tracked() override { ++*mDestroyed; }
  DataFrame* connect(DataFrame* in) override {
    // Counted before the possible throw, so a failed attempt counts as well.
    ++mConnects;
    if (mFailConnect) throw std::runtime_error("connect failed");
    return VoidModule::connect(in);
  }
  int* mDestroyed;
  int mConnects = 0;
  bool mFailConnect = false;
};

// The expected texts are built with LookupMessage, so the catalogue has to be loaded before the
// first test runs.
class Environment : public testing::Environment {
  void SetUp() override {
    initLibrary(false);
    qln_test::loadShippedCatalogue();
  }
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new Environment);

// Runs f and returns the text of the QLNError it must throw, after checking its type and code.
// Exceptions of other types pass through to the test; if nothing is thrown, a failure is recorded
// and the empty string returned.
std::string kernelExitText(std::function<void()> const& f) {
  try {
    f();
  } catch (QLNError const& e) {
    EXPECT_EQ(e.getType(), eKernelExit);
    EXPECT_EQ(e.getCode(), -42);
    return e.what();
  }
  ADD_FAILURE() << "no KernelExit";
  return std::string();
}
}  // namespace

TEST(ModulePatch, NewPatchHoldsTheHeadUnconnectedAndPushConnectsToTheLastFrame) {
  int destroyed = 0;
  auto* head = new Tracked(&destroyed, Module::male, 0, 8);
  // Set to true so that the check below can tell that new_patch clears it.
  head->mTrace = true;
  {
    Module_Patch* patch = new_patch(head);
    EXPECT_EQ(head->mConnects, 0) << "the head is not connected";
    EXPECT_FALSE(head->mTrace);
    EXPECT_TRUE(patch->mRunnable);
    EXPECT_FALSE(patch->mTrace);
    EXPECT_EQ(patch->mCount, 1);
    // The one reference is the patch's own, so deleting the patch destroys the head.
    EXPECT_EQ(head->mRefCount, 1);

    // push_module connects a module to the last output frame, and the head has none until it is
    // connected.
    head->connect(nullptr);  // as an input channel is made with its output frame
    auto* a = new Tracked(&destroyed, Module::bi);
    auto* b = new Tracked(&destroyed, Module::female);
    EXPECT_EQ(push_module(patch, a), patch);
    push_module(patch, b);
    EXPECT_EQ(a->mInput, head->mOutput);
    EXPECT_EQ(b->mInput, a->mOutput);
    ASSERT_EQ(head->mOutput->mReaders.size(), 1u);
    EXPECT_EQ(head->mOutput->mReaders[0], a);
    EXPECT_EQ(patch->mCount, 3);
    ASSERT_EQ(patch->mModules.size(), 3u);
    EXPECT_EQ(patch->module(2), b);
    delete patch;
  }
  EXPECT_EQ(destroyed, 3);
}

TEST(ModulePatch, AHeadIsRefusedWithAWarning) {
  int destroyed = 0;
  Module_Patch* patch = makePatch({new Tracked(&destroyed, Module::male, 0, 8)});
  Tracked second(&destroyed, Module::male, 1, 8);
  second.mRefCount = 1;  // on the stack: the patch must not release it
  // Started after makePatch, so only the output of the refused push is captured.
  qln_test::ErrfileCapture capture;
  EXPECT_EQ(push_module(patch, &second), patch);
  EXPECT_EQ(capture.take(), std::string("\n*** WARNING: ") + LookupMessage("patch:nothead") + "\n");
  EXPECT_EQ(patch->mCount, 1);
  // The refusal comes before any connection, so the module is left untouched.
  EXPECT_EQ(second.mConnects, 0);
  delete patch;
  EXPECT_EQ(destroyed, 1);
}

TEST(ModulePatch, AModuleWhoseConnectionFailsIsReleased) {
  int destroyed = 0;
  Module_Patch* patch = makePatch({new Tracked(&destroyed, Module::male, 0, 8)});
  auto* bad = new Tracked(&destroyed, Module::bi);
  bad->mFailConnect = true;
  EXPECT_THROW(push_module(patch, bad), std::runtime_error);
  // The failed module is destroyed by push_module itself, while the head lives on: the count is 1
  // before the patch is deleted. A caller must not release or use the module after the throw.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(patch->mCount, 1);
  delete patch;
}

// first: in0 -> a; second: in1 -> b; the mixer reads a's and b's frames.
TEST(ModulePatch, AddPatchJoinsTheSecondChainAppendedOrShared) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    int destroyed = 0;
    auto* in0 = new Tracked(&destroyed, Module::male, 0, 10);
    auto* a = new Tracked(&destroyed, Module::bi);
    auto* in1 = new Tracked(&destroyed, Module::male, 1, 10);
    auto* b = new Tracked(&destroyed, Module::bi, 1);
    Module_Patch* first = makePatch({in0, a});
    Module_Patch* second = makePatch({in1, b});
    // Both frames of the first chain get a sample rate, from which the mixer's output rate and bin
    // width are checked below.
    in0->mOutput->fhead.mSampleRate = 44100.0;
    a->mOutput->fhead.mSampleRate = 44100.0;
    auto* mixer = new Module_Mixer(nullptr, eAdd, 0);
    // Differs from the first chain's channel 0, so the later check for 0 shows that add_patch sets
    // it.
    mixer->mCanal = 1;
    // makePatch has already connected this head once, so the join is measured as a difference from
    // here.
    int const in1Connects = in1->mConnects;

    EXPECT_EQ(add_patch(mixer, second, first, shared), first);
    // Appended, the order is in0, a, in1, b, mixer; shared, it is in0, a, mixer, and the second
    // chain stays only in its own patch.
    std::vector<Module*> expected{in0, a};
    if (!shared) expected.insert(expected.end(), {in1, b});
    expected.push_back(mixer);
    ASSERT_EQ(first->mModules.size(), expected.size());
    EXPECT_EQ(first->mCount, static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(first->module(i), expected[i]) << i;
    EXPECT_EQ(in1->mConnects, in1Connects + (shared ? 0 : 1)) << "an appended chain's head reads first's frame";
    if (!shared) {
      EXPECT_EQ(in1->mInput, a->mOutput);
    }

    EXPECT_EQ(mixer->mInput, a->mOutput);
    EXPECT_EQ(mixer->mIn2, b->mOutput);
    auto const& readers = a->mOutput->mReaders;
    // Searched for rather than taken as the last reader, since in the appended case in1 reads this
    // frame too.
    EXPECT_NE(std::find(readers.begin(), readers.end(), mixer), readers.end());
    EXPECT_EQ(b->mOutput->mReaders.back(), mixer);
    EXPECT_EQ(mixer->mSex, Module::mixed);
    EXPECT_EQ(mixer->mCanal, 0);
    ASSERT_NE(mixer->mOutput, nullptr);
    EXPECT_EQ(mixer->mOutput->size(), 10);
    EXPECT_EQ(mixer->mOutput->mWriter, mixer);
    EXPECT_TRUE(mixer->mOutput->fhead.mHasExt);
    EXPECT_EQ(mixer->mOutput->fhead.mSampleRate, 44100.0);
    // The transform size is two less than the frame size, 10 - 2 = 8, so the bin width is 44100 /
    // 8 = 5512.5 Hz.
    EXPECT_EQ(mixer->mFftSize, 8);
    EXPECT_EQ(mixer->mBinWidth, 44100.0 / 8);

    // An appended chain outlives its own patch in the channel's patch; a shared one goes
    // with its own patch.
    delete second;
    // Shared, in1 and b belong to the second patch alone and go with it, giving 2. Appended, the
    // first patch holds a reference to each, so none is destroyed yet.
    EXPECT_EQ(destroyed, shared ? 2 : 0);
    if (!shared) {
      EXPECT_EQ(b->mRefCount, 1);
    }
    delete first;
    // The four tracked modules are each destroyed once in either mode; the mixer is not a Tracked
    // and does not count.
    EXPECT_EQ(destroyed, 4);
  }
}

TEST(ModulePatch, AddPatchRefusesBeforeJoining) {
  int destroyed = 0;
  Module_Patch* first = makePatch({new Tracked(&destroyed, Module::male, 0, 10)});
  Module_Patch* second = makePatch({new Tracked(&destroyed, Module::male, 1, 10)});
  // Its frame has size 6 against 10 in the first patch, which makes the join impossible.
  Module_Patch* small = makePatch({new Tracked(&destroyed, Module::male, 1, 6)});
  Module_Mixer mixer(nullptr, eCross, 0);
  mixer.mRefCount = 1;  // on the stack
  VoidModule notMixer(nullptr, Module::bi);
  VoidModule mixerTypeOnly(nullptr, Module::bi);
  // With a mixer's type but not its class, this module gets past the check on the type and is
  // refused only at the cast.
  mixerTypeOnly.mType = eMul;
  struct Case {
    char const* name;
    Module* mixer;
    Module_Patch* second;
    std::string text;
  } const cases[] = {
      {"not a mixer", &notMixer, second, std::string("\n*** ERROR: ") + LookupMessage("patch:nomixer") + "\n"},
      {"sizes differ", &mixer, small, std::string("\n*** ERROR: ") + LookupMessage("patch:outsizedifferent") + "\n"},
      {"mixer type without the class", &mixerTypeOnly, second, [] {
         std::string t;
         // This text has the function's name filled in, so it is formatted instead of being
         // wrapped in the error prefix like the others.
         return CreateMessageString(t, LookupMessage("general:dynamiccast"), "add_patch");
       }()},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kernelExitText([&] { add_patch(c.mixer, c.second, first, false); }), c.text);
    // A refusal must leave both patches as they were: no module added and no reader registered on
    // either frame. The following cases use the same patches again.
    EXPECT_EQ(first->mCount, 1);
    EXPECT_EQ(c.second->mCount, 1);
    EXPECT_TRUE(c.second->module(0)->mOutput->mReaders.empty());
    EXPECT_TRUE(first->module(0)->mOutput->mReaders.empty());
  }
  // Only the count is changed, as that is what add_patch goes by; the module stays in the list.
  // The count is put back afterwards, before the patch is deleted.
  second->mCount = 0;  // an emptied patch
  EXPECT_EQ(kernelExitText([&] { add_patch(&mixer, second, first, false); }),
            std::string("\n*** ERROR: ") + LookupMessage("patch:mix_patch_empty") + "\n");
  second->mCount = 1;
  // Neither the size refusal nor the empty one got as far as giving the mixer an output frame.
  EXPECT_EQ(mixer.mOutput, nullptr);
  delete first;
  delete second;
  delete small;
  EXPECT_EQ(destroyed, 3);
}

TEST(ModulePatch, PrintPatchPrintsEveryModuleBetweenRules) {
  int destroyed = 0;
  Module_Patch* patch = makePatch({new Tracked(&destroyed, Module::male, 0, 8), new Tracked(&destroyed, Module::female)});
  qln_test::ErrfileCapture capture;
  print_patch(patch);
  std::string const rule = "---------------------------------------------------\n";
  // Both modules are of the same class and print the same line, so the expected text holds it
  // twice.
  std::string const line = std::string("\n") + LookupMessage("module:connected") + "\n";
  EXPECT_EQ(capture.take(), "\n" + rule + line + line + "\n\n" + rule + "\n");
  delete patch;
}

TEST(ModulePatch, CleanupDestroysEveryPatchOnceAndSkipsNullEntries) {
  int destroyed = 0;
  Globals instance;
  // The null entry stands between two real patches, so a loop that stopped at it would leave the
  // last one alive. With the current patch the tracked modules are 1 + 2 + 1 = 4.
  instance.mPatches = {makePatch({new Tracked(&destroyed, Module::male, 0, 8)}), nullptr,
                       makePatch({new Tracked(&destroyed, Module::male, 0, 8), new Tracked(&destroyed, Module::female)})};
  instance.mCurrentPatch = makePatch({new Tracked(&destroyed, Module::male, 0, 8)});
  cleanup_patches(&instance);
  EXPECT_EQ(destroyed, 4);
  // The entries are set to null and not erased, so the vector keeps its size.
  ASSERT_EQ(instance.mPatches.size(), 3u);
  for (Module_Patch* p : instance.mPatches) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(instance.mCurrentPatch, nullptr) << "a later tear-down must not destroy it again";
  // On a second call there are only null pointers left, and the count must stay at 4.
  cleanup_patches(&instance);
  EXPECT_EQ(destroyed, 4);
}
