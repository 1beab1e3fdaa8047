// SWindow: the name vocabulary, the normalisation factors of the documented windows, deep
// copies, and the failures (fatal names, refused computations that must not leave the
// previous window's factors behind).

#include "libfft/SWindow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "qln/foundations/QLNMessages.h"

using namespace qln_2_99_139;

namespace {

// Exercises SWindow through its public calls and compares the results with hand-computed values or
// with the window generator run directly. The suite setup loads the English message texts from the
// directory of the running executable, so the working directory does not matter. The failure cases
// then search the thrown texts, partly through that message table. Each test builds its own
// windows, so the loaded messages are the state they share.
std::string programDir() {
  char path[PATH_MAX] = {0};
  ssize_t const n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
  // Keeps the trailing slash: "/a/b/test" gives "/a/b/". If readlink failed, p is empty, npos + 1
  // wraps to 0 and the result is an empty string.
  return p.substr(0, p.find_last_of('/') + 1);
}

class SWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string dir = programDir();
    LoadMessages(dir, "english");
  }
};

// Only QLNError is caught; another exception type escapes to the test. The fallback text contains
// none of the searched prefixes, so a call that fails to throw also fails the find checks.
template <class F>
std::string thrownText(F f) {
  try {
    f();
  } catch (QLNError const& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST_F(SWindowTest, NamesAndTypes) {
  struct {
    char const* name;
    int type;
  } const table[] = {{"rectangular", 0}, {"rectangle", 0}, {"rect", 0}, {"triangular", 1}, {"triangle", 1},
                     {"hanning", 2},     {"hamming", 3},   {"kaiser", 5}, {"blackman", 6},  {"exactblackman", 7},
                     {"Hanning", -1},    {"gaussian", -1}, {"", -1},      {"hann", -1}};
  // Lookup is case-sensitive and takes whole names only: "Hanning" and "hann" both give -1.
  for (auto const& e : table) EXPECT_EQ(SWindow::getWindowType(e.name), e.type) << e.name;
  EXPECT_EQ(SWindow::getWindowName(static_cast<lf_WindowType>(4)), nullptr);
  EXPECT_EQ(SWindow::getWindowName(static_cast<lf_WindowType>(8)), nullptr);
  EXPECT_STREQ(SWindow::getWindowName(static_cast<lf_WindowType>(7)), "exactblackman");
  for (int t : {0, 1, 2, 3, 5, 6, 7}) {
    char const* name = SWindow::getWindowName(static_cast<lf_WindowType>(t));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(SWindow::getWindowType(name), t);
    SWindow w;
    w.init(name);
    // Both sides are char pointers, so this compares addresses, not text.
    EXPECT_EQ(w.name(), name) << "the name member is the canonical string itself";
  }
}

TEST_F(SWindowTest, FactorsOfTheDocumentedWindows) {
  SWindow w;
  EXPECT_EQ(w.type(), 2);
  EXPECT_STREQ(w.name(), "hanning");
  // The four hanning samples are 0, 0.75, 0.75, 0. Their sum is 1.5 and their sum of squares 2 *
  // 0.5625 = 1.125, which gives the factors below; the centre is (4 - 1) / 2.
  w.init(4, 0.f);
  EXPECT_NEAR(w.window()[1], 0.75f, 1e-6f);
  EXPECT_FLOAT_EQ(w.normfact(), 2 / 1.5f);
  EXPECT_FLOAT_EQ(w.normfactEnergy(), 4 / 1.125f);
  EXPECT_DOUBLE_EQ(w.centre(), 1.5);

  w.init("kaiser");
  EXPECT_EQ(w.param(), 0.f);
  // A kaiser window with parameter 0 is flat, so both the sum and the energy are 50.
  w.init(50, 0.f);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(w.window()[i], 1.f);
  EXPECT_FLOAT_EQ(w.inverseSum(), 1 / 50.f);
  EXPECT_FLOAT_EQ(w.inverseEnergy(), 1 / 50.f);

  // The samples and companions are the generator's, the factors their sums.
  w.init("blackman", 1024, 0.f);
  std::vector<float> ref(1024), tw(1024), dw(1024);
  lf_WindowType const blackman = lf_Blackman;
  libfft_window::window<float>(blackman, 1024, ref.data(), 0.f, tw.data(), dw.data(), nullptr, nullptr);
  double sum = 0, energy = 0;
  for (int i = 0; i < 1024; ++i) {
    ASSERT_EQ(w.window()[i], ref[i]);
    ASSERT_EQ(w.timeWeighted()[i], tw[i]);
    ASSERT_EQ(w.derivative()[i], dw[i]);
    sum += ref[i];
    energy += double(ref[i]) * ref[i];
  }
  // float accumulation over 1024 terms: relative error well below 1e-5
  EXPECT_NEAR(w.normfact(), 2 / sum, 2e-5 * (2 / sum));
  EXPECT_NEAR(w.normfactEnergy(), 4 / energy, 2e-5 * (4 / energy));

  std::vector<float> buf(1024, 2.f);
  w.apply(buf.data());
  // Exact equality is justified because doubling a float only changes its exponent.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(buf[i], 2.f * ref[i]);
}

TEST_F(SWindowTest, CopiesAreDeep) {
  SWindow w;
  w.init("hamming", 16, 0.f);
  SWindow copy(w);
  // Recomputing the source after the copy would show up in the copy if they shared storage.
  // Hamming end samples are 0.54 - 0.46 = 0.08.
  w.init(8, 0.f);
  ASSERT_EQ(copy.size(), 16);
  EXPECT_NEAR(copy.window()[0], 0.08f, 1e-6f);
  EXPECT_NEAR(copy.window()[15], 0.08f, 1e-6f);
  EXPECT_EQ(w.size(), 8);
  EXPECT_NE(copy.window().data(), w.window().data());
}

TEST_F(SWindowTest, UncomputedFactorsMakeTheAccessorsFail) {
  SWindow fresh;
  // A default window already has a type and name but no factors, so the accessors must throw
  // rather than return a number.
  EXPECT_NE(thrownText([&] { fresh.normfact(); }).find("SWindow::normfact::"), std::string::npos);
  EXPECT_NE(thrownText([&] { fresh.normfactEnergy(); }).find("SWindow::normfactEnergy::"), std::string::npos);

  SWindow w;
  EXPECT_NE(thrownText([&] { w.init(0, 1.f); }).find("SWindow::init::sum of window is zero\n"), std::string::npos);
  EXPECT_THROW(w.normfact(), InternalError);
}

TEST_F(SWindowTest, ARefusedComputationLeavesNoOldFactors) {
  SWindow w;
  w.init("hanning", 64, 0.f);
  // Proves that factors exist first; otherwise the later throws would not show that the refused
  // init cleared them. The same init is repeated before each further refusal for that reason.
  ASSERT_GT(w.normfact(), 0.f);
  // A Gaussian with parameter 0 and an unknown type number are refused by the generator.
  EXPECT_THROW(w.init(lf_Gaussian, 64, 0.f), InternalError);
  EXPECT_THROW(w.normfact(), InternalError);
  EXPECT_THROW(w.normfactEnergy(), InternalError);

  w.init("hanning", 64, 0.f);
  EXPECT_THROW(w.init(static_cast<lf_WindowType>(18), 64, 0.f), InternalError);
  EXPECT_THROW(w.normfact(), InternalError);

  w.init("hanning", 64, 0.f);
  EXPECT_THROW(w.init(0, 0.f), InternalError) << "an empty window sums to zero";
  EXPECT_THROW(w.normfact(), InternalError);

  w.init(lf_Gaussian, 64, 4.f);  // reachable by number
  // The name table has no entry for this type, so a successful computation can still leave a null
  // name.
  EXPECT_EQ(w.name(), nullptr);
  EXPECT_GT(w.normfact(), 0.f);
}

TEST_F(SWindowTest, NullOrUnknownNamesAreFatal) {
  SWindow w;
  try {
    w.init(nullptr);
    ADD_FAILURE() << "a null name returned";
  } catch (KernelExitError const& e) {
    EXPECT_NE(std::string(e.what()).find(LookupMessage("window:string_zero")), std::string::npos) << e.what();
  }
  try {
    w.init("bartlett", 32, 0.f);
    ADD_FAILURE() << "an unknown name returned";
  } catch (KernelExitError const& e) {
    EXPECT_NE(std::string(e.what()).find("bartlett"), std::string::npos) << e.what();
  }
  // The failed lookup replaces the default type 2 with the unknown marker -1.
  EXPECT_EQ(w.type(), -1);
}

}  // namespace
