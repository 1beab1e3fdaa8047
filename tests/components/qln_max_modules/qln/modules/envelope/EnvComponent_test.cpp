// Envelope components: built empty, assigned as a whole with their own copy of the data;
// parts added and removed under their masks, log ratios, and the content check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qln/foundations/QLNError.h"
#include "qln/modules/envelope/EnvComponent.h"

using namespace QLN_NAMESPACE;

// Exercises the envelope component from plain assignment to mask-guarded arithmetic. A component
// carries its values, a bit mask of the parts it contains and, for amplitudes, a log flag; adding
// sets mask bits and removing clears them, while the flag decides between sum and product. The amp
// helper fills these fields directly, bypassing the mask checks, and thrown turns a refusal into
// its text so that it can be compared.
TEST(EnvComponent, AssignmentCopiesDataAndFields) {
  EnvComponent<float, false> a, b;
  EXPECT_TRUE(a.mData.empty());
  EXPECT_EQ(a.mCont, 0);
  EXPECT_FALSE(a.mIsLog);
  EXPECT_EQ(a.mEnerNormFact, 0.0f);
  a.mData.resize(5, 2.0f);
  a.mData.set_column(true);
  a.mCont = 15;
  a.mIsLog = true;
  a.mEnerNormFact = 0.5f;
  // Spare capacity in the destination must not show after the assignment: the size becomes 5, not
  // 10.
  b.mData.reserve(10);
  b = a;
  ASSERT_EQ(b.mData.size(), 5);
  EXPECT_TRUE(b.mData.is_column());
  EXPECT_EQ(b.mCont, 15);
  EXPECT_TRUE(b.mIsLog);
  EXPECT_EQ(b.mEnerNormFact, 0.5f);
  // Changing the source afterwards shows that the assigned component holds its own values.
  a.mData[0] = -1.0f;
  EXPECT_EQ(b.mData[0], 2.0f);

  EnvComponent<float, true> p, q;
  p.mData.resize(3, 1.0f);
  p.mCont = 5;
  q = p;
  EXPECT_EQ(q.mData.size(), 3);
  EXPECT_EQ(q.mCont, 5);
  EXPECT_FALSE(q.mData.shares_storage_with(p.mData));
}

namespace {
using Amp = EnvComponent<float, false>;
using Pha = EnvComponent<float, true>;

Amp amp(std::initializer_list<float> v, int cont, bool isLog) {
  Amp a;
  a.mData = LorvekVectorDC<float>(v);
  a.mCont = cont;
  a.mIsLog = isLog;
  return a;
}

// Returns "" when nothing is thrown, so comparing with "" asserts success. Only QLNError is
// caught; another exception type escapes and fails the test.
template <class F>
std::string thrown(F f) {
  try {
    f();
  } catch (QLNError const& e) {
    EXPECT_EQ(e.getCode(), -1);
    return e.what();
  }
  return "";
}
}  // namespace

TEST(EnvComponent, AddingConvertsToTheTargetsRepresentation) {
  // A linear source model added to an empty log component arrives as its logarithm.
  Amp target;
  target.mIsLog = true;
  // The target's mask is 0, so no bit can clash, and it takes over both size and mask of the part.
  target.addComponent(amp({1.0f, 2.0f, 4.0f}, 5, false));
  EXPECT_EQ(target.mCont, 5);
  EXPECT_TRUE(target.mIsLog);
  EXPECT_FLOAT_EQ(target.mData[1], std::log(2.0f));
  // Log plus log adds; a log part added to a linear component is exponentiated first.
  Amp logEnv = amp({1.0f, 1.0f, 1.0f}, 10, true);
  // A bare vector has no log flag and is taken in the target's own representation: 1 + 2 = 3 here.
  // The mask grows from 10 to 14.
  logEnv.addComponent(LorvekVectorDC<float>{0.5f, 1.0f, 2.0f}, 4);
  EXPECT_FLOAT_EQ(logEnv.mData[2], 3.0f);
  Amp linEnv = amp({2.0f, 2.0f, 2.0f}, 10, false);
  // The part is log, the target linear: 2 * exp(log 3) = 6, and masks 10 and 5 share no bit,
  // giving 15.
  linEnv.addComponent(amp({0.0f, std::log(3.0f), 1.0f}, 5, true));
  EXPECT_FLOAT_EQ(linEnv.mData[0], 2.0f);
  EXPECT_FLOAT_EQ(linEnv.mData[1], 6.0f);
  EXPECT_EQ(linEnv.mCont, 15);
  // Removing divides from linear, and subtracts the logarithm of a linear part from log.
  linEnv.remComponent(LorvekVectorDC<float>{2.0f, 3.0f, 1.0f}, 5);
  EXPECT_FLOAT_EQ(linEnv.mData[1], 2.0f);
  EXPECT_EQ(linEnv.mCont, 10);
  // log(e) = 1 is taken from the 2 left by the addition above, and mask 14 loses bit 4, giving 10.
  logEnv.remComponent(amp({1.0f, std::exp(1.0f), 1.0f}, 4, false));
  EXPECT_FLOAT_EQ(logEnv.mData[1], 1.0f);
  EXPECT_EQ(logEnv.mCont, 10);
}

TEST(EnvComponent, MasksAreCheckedBeforeAnyValueChanges) {
  struct Case {
    int have, other;
    bool add;
    int result;  // -1: refused
  };
  // In bits, 11 is 1011: 4 (0100) is free, while 5 (0101) overlaps in the lowest bit alone, which
  // is enough to refuse the whole addition. 10 (1010) has neither bit of 5, so there is nothing to
  // remove.
  Case const cases[] = {{11, 4, true, 15}, {11, 5, true, -1}, {15, 5, false, 10}, {10, 5, false, -1}};
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.have) + (c.add ? " + " : " - ") + std::to_string(c.other));
    Amp a = amp({1.0f, 2.0f}, c.have, true);
    LorvekVectorDC<float> const part{5.0f, 5.0f};
    std::string const what = thrown([&] { c.add ? a.addComponent(part, c.other) : a.remComponent(part, c.other); });
    if (c.result < 0) {
      EXPECT_EQ(what, c.add ? "EnvComponent<IS_PHASE==false>::addComponent:: cannot add component that exists already \n"
                            : "EnvComponent<IS_PHASE==false>::remComponent:: cannot remove component that is not present\n");
      EXPECT_EQ(a.mCont, c.have);
      // A write made before the check would have left 7 after adding or -3 after removing.
      EXPECT_EQ(a.mData[1], 2.0f);
    } else {
      EXPECT_EQ(what, "");
      EXPECT_EQ(a.mCont, c.result);
    }
  }
  Pha p;
  p.addComponent(LorvekVectorDC<float>{0.25f}, 15);
  EXPECT_EQ(thrown([&] { p.addComponent(LorvekVectorDC<float>{1.0f}, 1); }),
            "EnvComponent<true>::addComponent:: cannot add component that exists already \n");
  // Phases subtract: 0.25 - 0.25 = 0. The mask drops from 15 to 10, which no longer holds bit 4,
  // so the next removal is refused.
  p.remComponent(LorvekVectorDC<float>{0.25f}, 5);
  EXPECT_EQ(p.mData[0], 0.0f);
  EXPECT_EQ(thrown([&] { p.remComponent(LorvekVectorDC<float>{1.0f}, 4); }),
            "EnvComponent<IS_PHASE==true>::remComponent:: cannot remove component that is not present\n");
}

TEST(EnvComponent, AssignRefusesAnUnsetEnergyFactor) {
  struct Case {
    float factor;
    bool ok;
  };
  for (Case c : {Case{-1.0f, false}, Case{0.0f, false}, Case{1.0f, false}, Case{0.5f, true}, Case{2.0f, true}}) {
    SCOPED_TRACE(c.factor);
    Amp a;
    // A value that none of the cases uses, so that an untouched factor can be told from an
    // assigned one.
    a.mEnerNormFact = 3.0f;
    std::string const what = thrown([&] { a.assignComponent(LorvekVectorDC<float>{1.0f, 2.0f}, 15, true, c.factor); });
    EXPECT_EQ(what, c.ok ? "" : "EnvComponent<IS_PHASE==false>::assignComponent::enerNormFact not initialized");
    // Values, mask and representation are in place either way; the factor only on success.
    EXPECT_EQ(a.mData.size(), 2);
    EXPECT_EQ(a.mCont, 15);
    EXPECT_TRUE(a.mIsLog);
    EXPECT_EQ(a.mEnerNormFact, c.ok ? c.factor : 3.0f);
  }
}

// Subtracting -inf from -inf would give NaN. Both sides are raised to the lowest finite float
// first, so bins that are silent in both envelopes give 0.
TEST(EnvComponent, LogRatioOfMinusInfinityInBothIsZero) {
  float const inf = std::numeric_limits<float>::infinity();
  Amp a = amp({-inf, 2.0f, -inf}, 15, true);
  Amp b = amp({-inf, 0.5f, 1.0f}, 15, true);
  Amp r;
  // The factor has to be something other than 1, which assignComponent refuses.
  r.assignComponent(a - b, b.mCont, b.mIsLog, 0.5f);
  EXPECT_EQ(r.mData[0], 0.0f);
  EXPECT_FLOAT_EQ(r.mData[1], 1.5f);
  // At this magnitude the 1 is far below the spacing of floats, so the expected value equals the
  // floor itself.
  EXPECT_EQ(r.mData[2], -std::numeric_limits<float>::max() - 1.0f);  // finite: -inf met the floor
  EXPECT_EQ(thrown([&] { (void)(a - amp({0, 0, 0}, 10, true)); }),
            "EnvComponent::remComponent:: cannot subtract envelope components that do not match\n");
  // The masks agree here, so it is the differing log flag that causes the refusal.
  EXPECT_EQ(thrown([&] { (void)(a - amp({0, 0, 0}, 15, false)); }),
            "operator-(const EnvComponent&, const EnvComponent&) can only be applied to amplitude components in log "
            "representation\n");
}

TEST(EnvComponent, ContentCheckOfATransformedEnvelope) {
  Amp const ten = amp({0.0f}, 10, true);
  EXPECT_EQ(thrown([&] { testEnvelopeContent(ten, ten, true); }),
            "Quillon::InternalError::qln::EnvelopeProcessor::transformEnvelope:: output envelop is not complete\n");
  EXPECT_EQ(thrown([&] { testEnvelopeContent(ten, ten, false); }), "");
  // With the completeness check switched off by the last argument, the differing masks 10 and 15
  // are what gets reported.
  EXPECT_EQ(thrown([&] { testEnvelopeContent(ten, amp({0.0f}, 15, true), false); }),
            "Quillon::InternalError::qln::EnvelopeProcessor::transformEnvelope:: final envelop content is not "
            "synchronized\n");
}
