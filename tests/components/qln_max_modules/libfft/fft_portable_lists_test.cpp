// The portable back end seen from its plans and lists: vDSP and mixed-radix records, local lists
// filled in advance, the one-plan cache, retiring plans, refused sizes and the version texts.
// Every case uses sizes of its own, so the cases do not see each other's plans.

#include "libfft/fft_portable_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "libfft/fft_dct.h"
#include "libfft/fft_transforms.h"

using namespace qln_2_99_139;
using libfft::globalPlanStats;
using libfft_implementation::fft_global_info;
using libfft_implementation::GlobalMac;
using libfft_implementation::GlobalNetLib;
using libfft_implementation::GlobalOU;

namespace {

// Runs one forward real transform on an all-ones signal and reports only whether it was served;
// the output is dropped. The cases call it to make a list, cache or global list take a plan. n
// must be positive, as it is cast to size_t for the buffer lengths.
template <class T>
bool forward(int n, fft_list_s* list) {
  std::vector<T> x(2 * static_cast<size_t>(n), T(1)), s(2 * static_cast<size_t>(n));
  return libfft::realfft(x.data(), s.data(), n, 1, list);
}

// The complex twin of forward: 2n values are needed here because each of the n points is a real
// part followed by an imaginary part.
template <class T>
bool complexForward(int n, fft_list_s* list) {
  std::vector<T> x(2 * static_cast<size_t>(n), T(1)), s(2 * static_cast<size_t>(n));
  return libfft::complexfft(x.data(), s.data(), n, 1, list);
}

template <class T>
class PortableSmall : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PortableSmall, Precisions);

// Small cases with exact answers, one per back end and layout; values are sums of at most 5
// terms of size 5 or less with twiddles, so a few eps of 15 bound them.
TYPED_TEST(PortableSmall, ExactSpectraOfBothBackEnds) {
  using T = TypeParam;
  // in and out hold interleaved pairs when complex is set, so the transform size is half the
  // vector length there and the full length for real input.
  struct Case {
    bool complex;
    std::vector<T> in, out;
  };
  // Even real sizes pack X0, then X(n/2), then Re and Im of X1, X2 and so on. For {3, 5} that is 3
  // + 5 = 8 and 3 - 5 = -2. The impulses have every bin equal to 1, hence two ones followed by
  // pairs (1, 0).
  std::vector<Case> const cases = {
      {true, {1, 2, 3, 5}, {4, 7, -2, -3}},                               // complex 2: (a0 + a1, a0 - a1)
      {false, {3, 5}, {8, -2}},                                           // real 2
      {false, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0, 1, 0}},        // real 8, vDSP
      {false, {1, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0}},                    // real 6, mixed radix
      {false, {1, 2, 3, 4, 5}, {15, T(0.812299), -2.5, T(3.440955), -2.5}},  // real 5: X0, Im X2, X1, Re X2
  };
  T const tol = 64 * std::numeric_limits<T>::epsilon() * 15;
  for (auto const& k : cases) {
    int const n = static_cast<int>(k.complex ? k.in.size() / 2 : k.in.size());
    SCOPED_TRACE(n);
    std::vector<T> a = k.in, b(k.in.size()), back(k.in.size());
    ASSERT_TRUE(k.complex ? libfft::complexfft(a.data(), b.data(), n, 1, nullptr)
                          : libfft::realfft(a.data(), b.data(), n, 1, nullptr));
    // In double the tolerance is about 2e-13, far below the rounding of the printed constants, so
    // without this allowance real 5 would fail there. The inverse check needs none, since it
    // starts from the computed spectrum.
    T const sixDigits = n == 5 ? T(1e-6) : T(0);  // the real-5 values are printed to six places
    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], k.out[i], tol + sixDigits) << i;
    std::vector<T> const spectrum = b;
    // The argument order stays signal, spectrum in both directions: with -1 the second buffer is
    // read and the first is written. The result is compared with a directly, so the inverse must
    // already include its 1/n scale.
    ASSERT_TRUE(k.complex ? libfft::complexfft(back.data(), b.data(), n, -1, nullptr)
                          : libfft::realfft(back.data(), b.data(), n, -1, nullptr));
    EXPECT_EQ(b, spectrum) << "the inverse leaves the spectrum it read";
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(back[i], a[i], tol) << i;
  }
}

TEST(PortablePlans, SizesTwoAndFourHaveSetUpsForFourPoints) {
  libfft_implementation::MacFFTInfo<float, libfft_implementation::LocalBase> two(2), four(4), one(1);
  EXPECT_EQ(two.log2n, 1u);
  EXPECT_EQ(four.log2n, 2u);
  EXPECT_EQ(one.log2n, 0u);
  EXPECT_NE(two.setup, nullptr);
  // Two complex points, (1, 2) and (3, 4): their sum is (4, 6) and their difference (-2, -2). The
  // call borrows the first record of the plan directly, without alloc and giveBack.
  std::vector<float> a = {1, 2, 3, 4}, b(4);
  // The set-up made for 4 points serves the 2-point transform.
  ASSERT_TRUE(two.complexdft(a.data(), b.data(), 1, two.infos.front().get()));
  EXPECT_EQ(b, (std::vector<float>{4, 6, -2, -2}));
}

// Mind the field names in the stats: records counts the plans kept for a size, 1 here, while plans
// and plansInUse count the records handed out by alloc, 2 here.
TEST(PortablePlans, ASecondHolderGetsANewRecordAndTheFirstFreeOneIsTakenNext) {
  auto& list = fft_global_info<GlobalMac<float>>::instance();
  int const n = 128;
  auto* first = list.alloc(n);
  auto* second = list.alloc(n);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->mOwner, second->mOwner) << "one plan, two records";
  auto s = globalPlanStats<float>(n);
  EXPECT_EQ(s.records, 1);
  EXPECT_EQ(s.useCount, 2);
  EXPECT_EQ(s.plansInUse, 2);
  // The second record goes back first, so the later alloc tells creation order from return order:
  // taking the first one returned would yield second, not first. Each record goes back through its
  // own mOwner, which lowers the shared use count.
  second->mOwner->giveBack(second);
  first->mOwner->giveBack(first);
  s = globalPlanStats<float>(n);
  EXPECT_EQ(s.plans, 2);
  EXPECT_EQ(s.plansInUse, 0);
  EXPECT_EQ(s.useCount, 0);
  auto* next = list.alloc(n);
  EXPECT_EQ(next, first) << "the first free record in order of creation";
  next->mOwner->giveBack(next);
}

// Counts are compared with a starting value because the global lists outlive a single case. The +
// 1 holds only while 1024 and 1000 in double are new to their lists when this case begins.
TEST(PortablePlans, RealAndComplexShareOnePlanPerSizeAndBackEnd) {
  int const macBefore = fft_global_info<GlobalMac<double>>::instance().recordCount();
  int const netBefore = fft_global_info<GlobalNetLib<double>>::instance().recordCount();
  ASSERT_TRUE(forward<double>(1024, nullptr));
  ASSERT_TRUE(complexForward<double>(1024, nullptr));
  EXPECT_EQ(fft_global_info<GlobalMac<double>>::instance().recordCount(), macBefore + 1);
  // 1000 = 2^3 * 5^3 is not a power of two, so it lands in the GlobalNetLib list. The GlobalMac
  // count is read once more below to show that this size left it alone.
  ASSERT_TRUE(forward<double>(1000, nullptr));
  ASSERT_TRUE(complexForward<double>(1000, nullptr));
  EXPECT_EQ(fft_global_info<GlobalNetLib<double>>::instance().recordCount(), netBefore + 1);
  EXPECT_EQ(fft_global_info<GlobalMac<double>>::instance().recordCount(), macBefore + 1);
  EXPECT_EQ(globalPlanStats<double>(1000).plans, 1) << "one record holds the real and complex tables";
}

// Sizes no back end serves fail before a plan exists: none below 1, and none whose
// factorisation overflows the mixed-radix factor table (3^14: fourteen factors).
TEST(PortablePlans, SizesNoBackEndServesMakeNoPlan) {
  int const before = libfft::globalRecordCount<float>();
  // 4782969 is 3^14, and 536870913 is 2^29 + 1. The buffer of two floats is enough only because
  // these calls must return before touching any data; a size that is served would need its full
  // length here.
  for (int n : {0, -2, 4782969, 536870913}) {
    SCOPED_TRACE(n);
    std::vector<float> x(2);
    EXPECT_FALSE(libfft::realfft(x.data(), x.data(), n, 1, nullptr));
    EXPECT_FALSE(libfft::complexfft(x.data(), x.data(), n, -1, nullptr));
    EXPECT_EQ(globalPlanStats<float>(n).records, 0);
  }
  EXPECT_EQ(libfft::globalRecordCount<float>(), before);
  float v = 7, s = 0;
  EXPECT_TRUE(libfft::realfft(&v, &s, 1, 1, nullptr)) << "real size 1 is the value itself";
  EXPECT_EQ(s, 7.0f);
}

TEST(PortableLists, ALocalListServesOnlyWhatItWasFilledWith) {
  fft_list_s* list = lf_create_fft_list(1024, 0);
  ASSERT_NE(list, nullptr);
  // Takes are summed over both precisions, so a fallback to either global list, after a hit or
  // after a refusal, would change the number checked below.
  long const takes = libfft::globalPlanTakes<float>() + libfft::globalPlanTakes<double>();
  // Filling up to 1024 gives the powers of two from 2 to 1024, which is ten plans, the number
  // checked further down. The complex 256 then runs on the same plan as the real one.
  for (int n = 2; n <= 1024; n *= 2) EXPECT_TRUE(forward<float>(n, list)) << n;
  EXPECT_TRUE(complexForward<float>(256, list));
  // Three ways to miss: a size above the filled range, a size that is not a power of two, and a
  // size that is present in float but asked for in double.
  EXPECT_FALSE(forward<float>(2048, list));
  EXPECT_FALSE(forward<float>(12, list));
  EXPECT_FALSE(forward<double>(256, list));
  EXPECT_EQ(libfft::globalPlanTakes<float>() + libfft::globalPlanTakes<double>(), takes)
      << "a local list never goes to the global lists";

  lf_extend_fft_list_f(list, 12);
  EXPECT_TRUE(forward<float>(12, list));
  // The cast is valid because this pointer came from lf_create_fft_list. A pointer from
  // lf_create_cache has to be cast to CachedInfo instead.
  auto* local = static_cast<libfft_implementation::ListInfo*>(list);
  lf_extend_fft_list_f(list, 12);
  EXPECT_EQ(local->netlibinfo<float>().mPlans.size(), 1u) << "extending twice adds no second plan";
  EXPECT_EQ(local->macinfo<float>().mPlans.size(), 10u) << "vDSP plans for the powers of two only";
  for (auto* p : local->macinfo<float>().mPlans) EXPECT_EQ(p->infos.size(), 1u) << "a record ready in each";
  // Size 0 must add nothing and a null list must be accepted; the empty double list afterwards
  // confirms the first.
  lf_extend_fft_list_d(list, 0);
  lf_extend_fft_list_d(nullptr, 8);
  EXPECT_TRUE(local->macinfo<double>().mPlans.empty());
  lf_free_cache(list);  // destroys a local list too
}

TEST(PortableLists, ACacheHoldsOnePlanAtATime) {
  fft_list_s* cache = lf_create_cache();
  // Adds the holders of both sizes, so a cache that took its new plan without giving back the old
  // one would show 2. Coming back to 512 in the loop also checks that a returned plan can be taken
  // again.
  auto const held = [] { return globalPlanStats<float>(512).useCount + globalPlanStats<float>(1024).useCount; };
  for (int n : {512, 1024, 512}) {
    ASSERT_TRUE(forward<float>(n, cache)) << n;
    EXPECT_EQ(globalPlanStats<float>(n).useCount, 1) << n;
    EXPECT_EQ(held(), 1) << "one plan held at a time";
  }
  auto* c = static_cast<libfft_implementation::CachedInfo*>(cache);
  EXPECT_EQ(c->kind, libfft_implementation::kMacFloat);
  // Changing precision and back end at once: the float plan must go back to its own list, which is
  // why held() drops to 0 while the cache now holds a double plan.
  ASSERT_TRUE(forward<double>(1000, cache));
  EXPECT_EQ(c->kind, libfft_implementation::kNetLibDouble);
  EXPECT_EQ(held(), 0);
  lf_clear_cache(cache);
  EXPECT_EQ(globalPlanStats<double>(1000).useCount, 0);
  EXPECT_EQ(c->info, nullptr);
  lf_free_fft_list(cache);  // clears and frees a cache too
}

// The plan count for 8192 goes 1, 1, 2, 0: made by the cache, kept through freemem because it is
// held, joined by a fresh plan from the global call, then both destroyed. The cache must be freed
// before lf_freemem, or its plan would still have a holder and survive.
TEST(PortableLists, RetiredPlansKeepServingTheirHolders) {
  int const n = 8192;
  fft_list_s* cache = lf_create_cache();
  ASSERT_TRUE(forward<double>(n, cache));
  libfft::freemem();
  auto s = globalPlanStats<double>(n);
  EXPECT_EQ(s.records, 1) << "a held plan is retired, not destroyed";
  EXPECT_TRUE(forward<double>(n, cache)) << "the cache goes on with its plan";
  ASSERT_TRUE(forward<double>(n, nullptr));
  EXPECT_EQ(globalPlanStats<double>(n).records, 2) << "the list made a new plan for the size";
  lf_free_cache(cache);
  lf_freemem();
  EXPECT_EQ(globalPlanStats<double>(n).records, 0) << "unused, both are destroyed";

  ASSERT_TRUE(forward<double>(1500, nullptr));
  lf_freemem();
  EXPECT_EQ(globalPlanStats<double>(1500).records, 1) << "mixed-radix plans stay";
}

// Unlike the helpers above, n values per buffer suffice: the DCT maps n real samples to n real
// coefficients.
template <class T>
bool dctForward(int n, fft_list_s* list) {
  std::vector<T> x(static_cast<size_t>(n), T(1)), s(static_cast<size_t>(n));
  return libfft::realdct(x.data(), s.data(), n, 1, list);
}

// Reads the GlobalOU list itself, where the DCT plans are counted; 0 means that every plan of this
// size has been given back.
template <class T>
int dctHolders(int n) {
  return fft_global_info<GlobalOU<T>>::instance().stats(n).useCount;
}

// The front end's DCT: b_k = sum_j a_j cos(pi (j + 1/2) k/n) forward, its exact inverse back,
// in place and not, the array read left as it was. Sums of n terms of size 1, so a few eps of n
// (times log2 n for the FFT inside) bound the error.
TYPED_TEST(PortableSmall, DctForwardAndItsInverse) {
  using T = TypeParam;
  T const eps = std::numeric_limits<T>::epsilon();
  for (int n : {2, 4, 8, 64, 512}) {
    SCOPED_TRACE(n);
    std::vector<T> a(n), b(n), back(n);
    for (int j = 0; j < n; ++j) a[j] = static_cast<T>(std::sin(0.7 * j + 0.3) + 0.25);
    std::vector<T> const input = a;
    ASSERT_TRUE(libfft::realdct(a.data(), b.data(), n, 1, nullptr));
    EXPECT_EQ(a, input) << "the forward leaves its input";
    // For n = 8 this is 8 * 8 * log2(16) = 256 eps.
    T const tol = 8 * eps * n * std::log2(T(2 * n));
    for (int k = 0; k < n; ++k) {
      // The reference is the defining sum, accumulated in long double so that its own rounding
      // stays small beside the tolerance. At k = 0 every cosine is 1 and the sum is just the total
      // of the input.
      long double s = 0;
      for (int j = 0; j < n; ++j) s += input[j] * std::cos(3.14159265358979323846L * (j + 0.5L) * k / n);
      EXPECT_NEAR(b[k], s, tol) << k;
    }
    std::vector<T> const spectrum = b;
    ASSERT_TRUE(libfft::realdct(back.data(), b.data(), n, -1, nullptr));
    EXPECT_EQ(b, spectrum) << "the inverse leaves the coefficients it read";
    // tol / n * 4 is 32 eps log2(2n): the inverse returns to samples of size about 1, so the
    // factor n of the forward bound no longer applies.
    for (int j = 0; j < n; ++j) EXPECT_NEAR(back[j], input[j], tol / n * 4) << j;
    std::vector<T> inPlace = input;
    ASSERT_TRUE(libfft::realdct(inPlace.data(), inPlace.data(), n, 1, nullptr));
    // Exact equality, not closeness: the in-place path must give the same bits as the out-of-place
    // one. Only then does the inverse below start from the same coefficients and have to match
    // back exactly.
    EXPECT_EQ(inPlace, spectrum);
    ASSERT_TRUE(libfft::realdct(inPlace.data(), inPlace.data(), n, -1, nullptr));
    EXPECT_EQ(inPlace, back);
  }
  // By hand: b0 = 3 + 1 = 4, and b1 = 3 cos(pi/4) + cos(3 pi/4) = 2 cos(pi/4), about 1.414.
  std::vector<T> two = {3, 1}, out(2);
  ASSERT_TRUE(libfft::realdct(two.data(), out.data(), 2, 1, nullptr));
  EXPECT_NEAR(out[0], 4, 2 * eps);
  EXPECT_NEAR(out[1], 2 * std::cos(T(M_PI / 4)), 4 * eps);
}

TEST(PortableDct, BadDirectionsAndSizesTakeNoPlanAndWriteNothing) {
  int const n = 256;
  std::vector<float> a(n, 1), b(n, 5);
  // Makes the plan for this size before the baseline is read, so the refused calls cannot be
  // excused by a missing plan. b is filled with 5 so that any write to it shows.
  ASSERT_TRUE(dctForward<float>(n, nullptr));
  long const takes = libfft::globalPlanTakes<float>();
  for (int dir : {0, 2, -2}) {
    EXPECT_EQ(lf_realdct_f(a.data(), b.data(), n, dir), 0);
    EXPECT_FALSE(libfft::realdct(a.data(), b.data(), n, dir, nullptr));
  }
  EXPECT_EQ(libfft::globalPlanTakes<float>(), takes);
  EXPECT_EQ(dctHolders<float>(n), 0) << "the use count is as before";
  EXPECT_EQ(b, std::vector<float>(n, 5));
  int const records = fft_global_info<GlobalOU<double>>::instance().recordCount();
  // DCT sizes must be powers of two from 2 on, so 1 is refused here although the real transform
  // accepts it. The buffer of 1024 covers each of these sizes.
  for (int bad : {1, 0, -4, 3, 12, 1000}) {
    std::vector<double> x(1024, 1);
    EXPECT_EQ(lf_realdct_d(x.data(), x.data(), bad, 1), 0) << bad;
  }
  EXPECT_EQ(fft_global_info<GlobalOU<double>>::instance().recordCount(), records);
  // A constant input of 2 gives b0 = 8 * 2 = 16. The C entry point reports success as 1 and
  // refusal as 0.
  std::vector<double> x(8, 2), y(8);
  EXPECT_EQ(lf_realdct_d(x.data(), y.data(), 8, 1), 1);
  EXPECT_NEAR(y[0], 16, 1e-14);
}

TEST(PortableDct, ListsCachesAndRetirement) {
  fft_list_s* list = lf_create_fft_list(1024, 0);
  for (int n = 2; n <= 1024; n *= 2) EXPECT_TRUE(dctForward<float>(n, list)) << n;
  EXPECT_FALSE(dctForward<float>(2048, list));
  EXPECT_FALSE(dctForward<double>(64, list));
  // Extending by 12 succeeds for the FFT but brings no DCT plan, and the repeated 2048 counts
  // once: ten plans from the first fill plus one make the 11 checked below.
  lf_extend_fft_list_f(list, 12);
  lf_extend_fft_list_f(list, 2048);
  lf_extend_fft_list_f(list, 2048);
  EXPECT_TRUE(dctForward<float>(2048, list));
  auto* local = static_cast<libfft_implementation::ListInfo*>(list);
  EXPECT_EQ(local->ouinfo<float>().mPlans.size(), 11u) << "DCT plans for powers of two from 2 on, once each";
  lf_free_fft_list(list);

  // One cache alternating DCT and FFT of one size hands its plan back each time.
  fft_list_s* cache = lf_create_cache();
  auto* c = static_cast<libfft_implementation::CachedInfo*>(cache);
  int const n = 4096;
  ASSERT_TRUE(dctForward<double>(n, cache));
  EXPECT_EQ(c->kind, libfft_implementation::kOuDouble);
  EXPECT_EQ(dctHolders<double>(n), 1);
  // The size is unchanged, yet the cached DCT plan cannot serve an FFT, so it goes back. The next
  // call changes the precision as well, and the double FFT plan is released in turn.
  ASSERT_TRUE(forward<double>(n, cache));
  EXPECT_EQ(dctHolders<double>(n), 0);
  ASSERT_TRUE(dctForward<float>(n, cache));
  EXPECT_EQ(c->kind, libfft_implementation::kOuFloat);
  EXPECT_EQ(globalPlanStats<double>(n).useCount, 0);

  // lf_freemem retires split-radix plans: the cache keeps its own, the global list makes anew.
  lf_freemem();
  EXPECT_EQ(fft_global_info<GlobalOU<float>>::instance().stats(n).records, 1);
  EXPECT_TRUE(dctForward<float>(n, cache));
  ASSERT_TRUE(dctForward<float>(n, nullptr));
  EXPECT_EQ(fft_global_info<GlobalOU<float>>::instance().stats(n).records, 2);
  // The cache's retired plan loses its last holder here, so the lf_freemem that follows can
  // destroy it along with the newer global one.
  lf_clear_cache(cache);
  EXPECT_EQ(dctHolders<float>(n), 0);
  lf_freemem();
  EXPECT_EQ(fft_global_info<GlobalOU<float>>::instance().stats(n).records, 0);
  EXPECT_FALSE(dctForward<float>(12, cache));
  EXPECT_EQ(c->info, nullptr) << "a refused size leaves the cache empty";
  lf_free_cache(cache);
}

// The std::string wrapping makes the comparison one of characters rather than addresses. Only the
// first text ends in a space after the dollar sign, and that space is part of what is checked.
TEST(PortableLists, VersionTexts) {
  EXPECT_EQ(std::string(libfft::fft_version()), "$libfft: undefined $ ");
  EXPECT_EQ(std::string(libfft_implementation::fft_version_mode()), "$libfft: internal $");
  EXPECT_EQ(std::string(libfft_implementation::fft_version_accelerate()), "$libfft: accelerate $");
}

}  // namespace
