// Library start-up in library mode, as the Max externals use it. (Own process: the first
// initialisation fixes the set.)

#include "qln/core/QLNLibrary.h"

#include <gtest/gtest.h>

#include "qln/foundations/ErrorFile.h"
#include "qln/core/QLNCallbackSets.h"

using namespace QLN_NAMESPACE;

TEST(LibraryLibrarySet, FirstInitialisationFixesTheLibrarySet) {
  EXPECT_TRUE(initLibrary(false));
  EXPECT_EQ(errfile, stderr);
  EXPECT_EQ(gQLNCallbacks.reportmessage, &so_stdcbk_reportmessage);
  EXPECT_EQ(gQLNCallbacks.reporterror, &so_stdcbk_reporterror);
  EXPECT_EQ(gQLNCallbacks.panic, &so_stdcbk_panic);
  EXPECT_EQ(gQLNCallbacks.setprogressstring, &so_stdcbk_setprogressstring);
  EXPECT_EQ(gQLNCallbacks.reportprogress, &so_stdcbk_reportprogress);
  EXPECT_EQ(gQLNCallbacks.closeprogress, &so_stdcbk_closeprogress);
  EXPECT_EQ(gQLNCallbacks.exitqln, &so_stdcbk_exitqln);

  EXPECT_TRUE(initLibrary(true));
  init_qln_callbacks(true);
  EXPECT_EQ(gQLNCallbacks.panic, &so_stdcbk_panic);
  gQLNCallbacks.exitqln(1);  // returns: a host is never ended by the engine
}
