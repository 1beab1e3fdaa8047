// Multi-channel breakpoint table: reading, channel map and row evaluation.

#include "qln/foundations/MBPF.h"

#include <cstdlib>

#include "qln/foundations/BreakPointTextReader.h"
#include "qln/foundations/QLNMessages.h"

// Each row holds the times and values of one channel, and mChannelList names the owner of each
// row, while mChannelMap gives the row a channel reads. Rows are filled either from text into row
// 0 or point by point through makeRow, which creates and maps a missing row. getVal takes a row,
// not a channel, so callers translate with rowOfChannel first.
QLN_BEGIN_NAMESPACE

namespace {
// The whole non-empty text is one floating-point number.
bool wholeNumber(char const* text, double& value) {
  if (!*text) return false;
  char* end = nullptr;
  value = std::strtod(text, &end);
  // Anything left over makes the text a file name: "440" is a number, but for "440.txt" parsing
  // stops at the "t". A file named "1e3" would be taken as a constant.
  return end != text && *end == '\0';
}
}  // namespace

void MBPF::initFromFileOrConst(char const* text) {
  if (!text) text = "";
  mChannelList.push_back(0);
  if (mTimes.size() < mChannelList.size()) {
    mTimes.resize(mChannelList.size(), Row());
    mValues.resize(mChannelList.size(), Row());
  }
  Row& times = mTimes[0];
  Row& values = mValues[0];
  times.clear();
  values.clear();

  double number = 0;
  if (wholeNumber(text, number)) {
    times.push_back(0.0);
    values.push_back(number);
  } else {
    // Any other text names a file, which must hold at least one point.
    BreakPointTextReader file(text);
    double t, v;
    while (file.next(t, v)) {
      times.push_back(t);
      values.push_back(v);
    }
  }
}

void MBPF::addChannelToMap(int channel) {
  if (channel < 0)
    throw InternalError("MBPF::addChannelToMap::", CreateMessageString(mMessage, "invalid channel %d\n", channel), -1);
  // New entries are 0, so channels skipped by the growth read row 0 as well.
  if (mChannelMap.size() < channel + 1) mChannelMap.resize(channel + 1, 0);
  int row = 0;
  for (int r = 0; r < mChannelList.size(); ++r) {
    if (mChannelList[r] == channel) {
      row = r;
      break;
    }
  }
  mChannelMap[channel] = row;
}

int MBPF::ownRow(int channel) const {
  for (int r = 0; r < mChannelList.size(); ++r)
    if (mChannelList[r] == channel) return r;
  return -1;
}

int MBPF::makeRow(int channel) {
  if (channel < 0)
    throw InternalError("MBPF::push_back::", CreateMessageString(mMessage, "invalid channel %d\n", channel), -1);
  int const r = ownRow(channel);
  if (r >= 0) return r;
  mChannelList.push_back(channel);
  mTimes.push_back(Row());
  mValues.push_back(Row());
  // The channel must already be in mChannelList, because addChannelToMap searches it there; this
  // also replaces an earlier fallback to row 0.
  addChannelToMap(channel);
  return mChannelList.size() - 1;
}

void MBPF::reserve(int channel, int n) {
  int const r = makeRow(channel);
  mTimes[r].reserve(mTimes[r].size() + n);
  mValues[r].reserve(mValues[r].size() + n);
}

void MBPF::push_back(int channel, double t, double v) {
  int const r = makeRow(channel);
  mTimes[r].push_back(t);
  mValues[r].push_back(v);
}

double MBPF::getVal(int row, double t) const {
  if (row < 0 || row >= mTimes.size() || mTimes[row].empty()) {
    throw InternalError("MBPF::getVal::", CreateMessageString(mMessage, "no values in row %d\n", row), -1);
  }
  Row const& T = mTimes[row];
  Row const& V = mValues[row];
  int const n = T.size();
  // Past this test there are at least two points, which the access to T[n - 2] below relies on.
  if (n == 1 || t >= T[n - 1]) return V[n - 1];
  if (t <= T[0]) return V[0];

  int lo, hi;
  if (T[n - 2] <= t) {
    lo = n - 2;
    hi = n - 1;
  } else {
    // The bisection keeps T[lo] < t <= T[hi], which the two early returns establish for the whole
    // row.
    lo = 0;
    hi = n - 1;
    while (hi - lo > 1) {
      int const mid = (lo + hi) / 2;
      if (t <= T[mid])
        hi = mid;
      else
        lo = mid;
    }
  }

  if (mZeroAware) {
    // A segment from 0 at time 0 to 440 at time 1 has d = 0.2: t = 0.9 gives 440 and t = 0.7 gives
    // 0. Segments with two nonzero ends go on to the linear interpolation.
    double const d = 0.2 * (T[hi] - T[lo]);
    if (V[lo] == 0) return V[hi] != 0 && T[hi] - t < d ? V[hi] : 0.0;
    if (V[hi] == 0) return t - T[lo] < d ? V[lo] : 0.0;
  }
  double const span = T[hi] - T[lo];
  if (span > 2.220446049250313e-16) return ((T[hi] - t) * V[lo] + (t - T[lo]) * V[hi]) / span;
  return V[lo];
}

QLN_END_NAMESPACE
