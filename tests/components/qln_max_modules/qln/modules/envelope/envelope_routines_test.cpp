// The plain per-bin filter, the step-limited tracker on strided views, and the phase decoding
// into resizable vectors and slices.
#include <gtest/gtest.h>

#include <vector>

#include "qln/modules/envelope/decodePhaseNewPC.h"
#include "qln/modules/envelope/filterFreqLim.h"

using namespace QLN_NAMESPACE;

TEST(filterFreq, AddsTheScaledDifferenceInEveryInstance) {
  LorvekVector<float> a{3.0f, 1.0f, -2.0f}, b{1.0f, 1.0f, 2.0f};
  std::vector<float> as{3.0f, 9.0f, 1.0f, 9.0f, -2.0f}, bs{1.0f, 9.0f, 1.0f, 9.0f, 2.0f};
  VectorSlice<float> sa(as.data(), 3, 2), sb(bs.data(), 3, 2);
  LorvekVectorDC<float> adc{3.0f, 1.0f, -2.0f};
  auto check = [](LorvekVectorDC<float> const& acc) {
    EXPECT_FLOAT_EQ(acc[0], 11.0f);  // 10 + 2 * 0.5
    EXPECT_FLOAT_EQ(acc[1], 10.0f);  // equal inputs: unchanged
    EXPECT_FLOAT_EQ(acc[2], 8.0f);
    EXPECT_FLOAT_EQ(acc[3], 10.0f);  // beyond the inputs
  };
  LorvekVectorDC<float> acc{10.0f, 10.0f, 10.0f, 10.0f};
  filterFreq(a, b, 0.5, acc);
  check(acc);
  acc = LorvekVectorDC<float>{10.0f, 10.0f, 10.0f, 10.0f};
  filterFreq(adc, b, 0.5, acc);
  check(acc);
  acc = LorvekVectorDC<float>{10.0f, 10.0f, 10.0f, 10.0f};
  filterFreq(sa, b, 0.5, acc);
  check(acc);
  acc = LorvekVectorDC<float>{10.0f, 10.0f, 10.0f, 10.0f};
  filterFreq(sa, sb, 0.5, acc);
  check(acc);
  // The product is rounded to float before the sum: 1 + (2^-24 + 2^-48) stays 1 in float,
  // where a double sum would round up to 1 + 2^-23.
  LorvekVector<float> one{1.0f}, zero{0.0f};
  LorvekVectorDC<float> unit{1.0f};
  filterFreq(one, zero, 0x1.000001p-24, unit);
  EXPECT_EQ(unit[0], 1.0f);
  // Empty accumulator or input; a shorter second input or accumulator bounds the run.
  LorvekVectorDC<float> none;
  filterFreq(a, b, 1.0, none);
  LorvekVector<float> empty, shortB{0.0f};
  LorvekVectorDC<float> acc2{0.0f, 0.0f};
  filterFreq(empty, b, 1.0, acc2);
  filterFreq(a, shortB, 1.0, acc2);
  EXPECT_EQ(acc2[0], 3.0f);
  EXPECT_EQ(acc2[1], 0.0f);
}

TEST(filterFreqLim, StridedInputAndStateFollowTheContiguousOnes) {
  std::vector<float> in{2.0f, -1.0f, -3.0f, -1.0f, 0.25f}, st(5, 0.0f);
  VectorSlice<float> sin(in.data(), 3, 2), sst(st.data(), 3, 2);
  LorvekVector<float> state(3, 0.0f);
  LorvekVectorDC<float> acc1(3), acc2(3);
  filterFreqLim(sin, state, 0.5f, 2.0, acc1);  // (VectorSlice, LorvekVector)
  filterFreqLim(sin, sst, 0.5f, 2.0, acc2);    // (VectorSlice, VectorSlice)
  float const expectedState[] = {0.5f, -0.5f, 0.25f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(state[k], expectedState[k]);
    EXPECT_EQ(st[2 * k], expectedState[k]);
    EXPECT_EQ(acc1[k], 2.0f * expectedState[k]);
    EXPECT_EQ(acc2[k], acc1[k]);
  }
  EXPECT_EQ(st[1], 0.0f);  // between the slice's elements
  // Limit -1: the state copies the input.
  filterFreqLim(sin, sst, -1.0f, 1.0, acc2);
  EXPECT_EQ(st[2], -3.0f);
  EXPECT_FLOAT_EQ(acc2[1], -1.0f - 2.5f);
}

TEST(decodePhaseNewPC, CopiesWithFlagsIntoResizableOutputsAndSlices) {
  LorvekVectorDC<float> coded{0.5f, -1.0f, 3.0f};
  coded.set_column(true);
  coded.set_text(true);
  LorvekVector<float> longer(7, 9.0f), shorter(1, 9.0f);
  decodePhaseNewPC(coded, longer);
  decodePhaseNewPC(coded, shorter);
  for (LorvekVector<float> const* out : {&longer, &shorter}) {
    ASSERT_EQ(out->size(), 3);
    EXPECT_TRUE(out->is_column());
    EXPECT_TRUE(out->is_text());
    EXPECT_EQ((*out)[0], 0.5f);
    EXPECT_EQ((*out)[2], 3.0f);
  }
  LorvekVectorDC<float> dc(5);
  decodePhaseNewPC(coded, dc);
  EXPECT_EQ(dc.size(), 3);
  EXPECT_EQ(dc[1], -1.0f);
  // Contiguous and strided inputs; a slice keeps its length.
  std::vector<float> buf{1, 2, 3, 4, 5, 6};
  VectorRange<float> range(buf.data(), 6);
  LorvekVector<float> fromRange;
  decodePhaseNewPC(range, fromRange);
  EXPECT_EQ(fromRange.size(), 6);
  EXPECT_FALSE(fromRange.is_column());
  std::vector<float> dst(7, 0.0f);
  VectorSlice<float> two(dst.data(), 2, 3);
  decodePhaseNewPC(VectorSlice<float>(buf.data(), 3, 2), two);
  EXPECT_EQ(two.size(), 2);
  EXPECT_EQ(dst, (std::vector<float>{1, 0, 0, 3, 0, 0, 0}));
  // A slice longer than its input takes what there is.
  std::vector<float> wide(4, 8.0f);
  VectorSlice<float> four(wide.data(), 4, 1);
  decodePhaseNewPC(VectorSlice<float>(buf.data(), 2, 1), four);
  EXPECT_EQ(wide, (std::vector<float>{1, 2, 8, 8}));
  LorvekVector<float> fromSlice;
  decodePhaseNewPC(VectorSlice<float>(buf.data() + 4, 3, -2, true), fromSlice);  // read backwards
  EXPECT_EQ(std::vector<float>(fromSlice.begin(), fromSlice.end()), (std::vector<float>{5, 3, 1}));
  EXPECT_TRUE(fromSlice.is_column());
}
