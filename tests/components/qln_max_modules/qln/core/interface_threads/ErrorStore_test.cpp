// Refusals stored from a host's audio thread: no allocation, no wait on a reader or another
// writer, and a reader never gets a text torn between two writers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../test_support/CountingAllocator.h"
#include "../interface/InterfaceSupport.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/qln_interface.h"
#include "qln/foundations/LibraryMutexes.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kReads = 2000;
#else
constexpr int kReads = 20000;
#endif

QLN_handleS* transform(int switches) {
  return qln_init_cf_transform_sr(1, 1024, 1, 44100, 44100, 1200.0, 4.0, 64, switches, 1, 1);
}

TEST(ErrorStore, RefusalsAllocateNothing) {
  struct Case {
    char const* name;
    int switches;
    std::function<void(QLN_handleS*)> refuse;
    char const* named;
  } const cases[] = {
      {"stretch NaN", 0x2, [](QLN_handleS* h) { qln_set_stretch(h, kNaN); }, "stretch nan"},
      {"transposition 1e5", 0x2, [](QLN_handleS* h) { qln_set_transpose(h, 1e5); }, "transposition 100000"},
      {"no transposition", 0, [](QLN_handleS* h) { qln_set_transpose(h, 1200); }, "without transposition"},
      {"envelope factor -10", 0x200, [](QLN_handleS* h) { qln_set_env_rescale(h, -10, 1); }, "factor -10"},
      {"level 1e300", 0x10, [](QLN_handleS* h) { qln_setSNReMixVal(h, 1e300, 1, 1); }, "level 1e+300"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    QLN_handleS* h = transform(c.switches);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    setErrorMessage("");
    long allocations;
    {
      qln_test::AllocationCounter counter;
      c.refuse(h);
      allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_NE(qln_test::errorText().find(c.named), std::string::npos) << qln_test::errorText();
    qln_deinit(h);
  }
}

TEST(ErrorStore, AWriterNeverWaitsForTheLock) {
  setErrorMessage("kept");
  std::unique_lock<std::mutex> held(qln_internal::mutex_lastErrMessage);
  // Had the writer waited, this join would never return.
  std::thread writer([] { setErrorMessage("dropped"); });
  writer.join();
  held.unlock();
  EXPECT_EQ(qln_test::errorText(), "kept");
}

TEST(ErrorStore, ReadsAreWholeWhileTwoThreadsWrite) {
  std::string const a(300, 'a'), b(700, 'b');
  std::atomic<bool> stop{false};
  // Writers that never pause would starve the reader, which retries every copy a write
  // overlaps (under the thread sanitizer without end): refusals come far apart in use, and a
  // pause of a few microseconds still has writes overlap most reads.
  auto writes = [&](std::string const& text) {
    while (!stop.load()) {
      setErrorMessage(text.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  };
  setErrorMessage(a.c_str());
  std::thread wa(writes, std::cref(a)), wb(writes, std::cref(b));
  int torn = 0;
  char buf[1024];
  for (int i = 0; i < kReads; ++i) {
    qln_getErrorMessage(buf, sizeof buf);
    std::string const text = buf;
    if (text != a && text != b) ++torn;
  }
  stop = true;
  wa.join();
  wb.join();
  EXPECT_EQ(torn, 0);
}

TEST(ErrorStore, ALongTextIsCutToTheRoom) {
  std::string const text(5000, 'x');
  setErrorMessage(text.c_str());
  std::vector<char> buf(6000);
  ASSERT_TRUE(getErrorMessage(buf.data(), static_cast<int>(buf.size())));
  EXPECT_EQ(std::string(buf.data()), text.substr(0, 2047));
}

}  // namespace
