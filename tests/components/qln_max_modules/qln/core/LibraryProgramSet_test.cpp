// Library start-up in program mode: the program set is installed once, later calls with the
// other mode change nothing. (Own process: the first initialisation fixes the set.)

#include "qln/core/QLNLibrary.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qln/foundations/ErrorFile.h"
#include "qln/core/QLNCallbackSets.h"

using namespace QLN_NAMESPACE;

TEST(LibraryProgramSet, FirstInitialisationFixesTheProgramSet) {
  EXPECT_EQ(gQLNCallbacks.reportmessage, nullptr);

  // Several host threads may start engines at once; one of them initialises.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { EXPECT_TRUE(initLibrary(true)); });
  for (auto& t : threads) t.join();

  EXPECT_EQ(errfile, stderr);
  EXPECT_EQ(gQLNCallbacks.mVersion, 2);
  EXPECT_EQ(gQLNCallbacks.mReplaceableSlots, 6);
  EXPECT_EQ(gQLNCallbacks.reportmessage, &prg_stdcbk_reportmessage);
  EXPECT_EQ(gQLNCallbacks.reporterror, &prg_stdcbk_reportmessage);
  EXPECT_EQ(gQLNCallbacks.panic, &prg_stdcbk_panic);
  EXPECT_EQ(gQLNCallbacks.setprogressstring, &prg_stdcbk_setprogressstring);
  EXPECT_EQ(gQLNCallbacks.reportprogress, &prg_stdcbk_reportprogress);
  EXPECT_EQ(gQLNCallbacks.closeprogress, &prg_stdcbk_closeprogress);
  EXPECT_EQ(gQLNCallbacks.exitqln, &prg_stdcbk_exitqln);

  EXPECT_TRUE(initLibrary(false));
  init_qln_callbacks(false);
  EXPECT_EQ(gQLNCallbacks.reportmessage, &prg_stdcbk_reportmessage);
  EXPECT_EQ(gQLNCallbacks.exitqln, &prg_stdcbk_exitqln);
}
