// A multi-channel breakpoint table (one row of times and values per channel), read from a
// file or a constant, with an optional interpolation that never slides towards 0 ("absent").
#pragma once

#include <string>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class MBPF {
 public:
  using IntVector = lorvek::LorvekVector<int>;
  using Row = lorvek::LorvekVector<double>;

  MBPF() = default;
  MBPF(bool f0Track, bool zeroAware) : mF0Track(f0Track), mZeroAware(zeroAware) {}
  ~MBPF() = default;

  // Row 0 from a number (one point at time 0) or, for any other text, from a text
  // breakpoint file; file problems and an empty result stop the engine (KernelExit -42).
  void initFromFileOrConst(char const* text);
  void initFromFileOrConst(std::string const& text) { initFromFileOrConst(text.c_str()); }

  // Maps the channel to the row that belongs to it, or to row 0 when none does.
  void addChannelToMap(int channel);

  // The row that belongs to `channel`, or -1 when none does.
  int ownRow(int channel) const;
  // Room for n more points in the row of `channel`, made and mapped on first use (as by
  // push_back); InternalError for a negative channel.
  void reserve(int channel, int n);
  // Appends the point (t, v) to the row of `channel`; the caller keeps times non-decreasing.
  void push_back(int channel, double t, double v);

  // The row's value at t; with zero-aware interpolation a value is held over the fifth of
  // a segment next to it and the segment is 0 elsewhere, so nothing fades into "absent".
  double getVal(int row, double t) const;

  // The first flag marks a fundamental-frequency track; the second selects zero-aware
  // interpolation.
  void setFlags(bool f0Track, bool zeroAware) {
    mF0Track = f0Track;
    mZeroAware = zeroAware;
  }
  bool isF0Track() const { return mF0Track; }
  bool isZeroAware() const { return mZeroAware; }

  int rows() const { return mTimes.size(); }
  // The row of a channel, as set by addChannelToMap; row 0 for an unmapped channel.
  int rowOfChannel(int channel) const {
    return channel >= 0 && channel < mChannelMap.size() ? mChannelMap[channel] : 0;
  }
  Row const& times(int row) const { return mTimes[row]; }
  Row const& values(int row) const { return mValues[row]; }

 private:
  int makeRow(int channel);

  IntVector mChannelMap;
  IntVector mChannelList;
  lorvek::LorvekVector<Row> mTimes;
  lorvek::LorvekVector<Row> mValues;
  mutable std::string mMessage;  // the last error text, formatted in place
  bool mF0Track = false;
  bool mZeroAware = false;
};

QLN_END_NAMESPACE
