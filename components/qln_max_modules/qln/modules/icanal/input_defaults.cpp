// Set-up shared by the input channels: FFT size from the largest window, default output sound,
// voiced/unvoiced cut-off, f0.
#include "qln/modules/icanal/input_defaults.h"

#include <algorithm>
#include <cstdio>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessages.h"

// Adjusts analysis and engine settings on behalf of an input channel. The cut-off and f0 functions
// share one table per input in Globals: channel 0 loads it and each channel then adds itself to
// the map, so channel 0 has to come first.
QLN_BEGIN_NAMESPACE

void growFftSize(ParametresAnalyseur& ana, int window) {
  if (ana.mFftSize >= window) return;
  // In 64 bits and bounded, so that neither the doubling nor the oversampling shift can wrap.
  constexpr long long kLargest = 1LL << 30;
  // A window of 1500 with oversampling 1 gives 2048, then 4096.
  long long size = 1;
  while (size < window) size *= 2;
  if (ana.mFftOversamp > 0) {
    // The size test ends the loop at the first value above the limit, so a huge oversampling stops
    // at 2^31 and is refused below.
    for (int k = 0; k < ana.mFftOversamp && size <= kLargest; ++k) size *= 2;
  }
  if (size > kLargest) {
    char text[160];
    std::snprintf(text, sizeof text, "an fft size above 2^30 for a window of %d samples and fft oversampling %d\n",
                  window, std::max(0, ana.mFftOversamp));
    throw ParameterError("growFftSize", text, -1);
  }
  // A positive oversampling is now part of the size; left in place, it would be applied again when
  // a later call grows the size.
  if (ana.mFftOversamp > 0) {
    ana.mFftOversamp = 0;
  } else if (ana.mFftOversamp < 0) {
    // The message shows the old size too, so it comes before the assignment.
    ComplexWarning(LookupMessage("leccmd:Mtoobig"), window, ana.mFftSize, static_cast<int>(size));
  }
  ana.mFftSize = static_cast<int>(size);
}

void setDefaultOutputSound(Globals& g, bool oneChannel) {
  ParametresOcanalSon& out = g.mOcanal[1];
  out.mOutFileName = "-";
  out.mOutSampCode = 0;
  out.mOutSampSize = 4;
  int const channels = std::max(1, g.mNumChannels);
  // Layouts 1, 2 and 4 equal the channel count; other counts, such as 3 or 6, become 5.
  out.mChannelLayout = oneChannel ? 1 : (channels == 1 || channels == 2 || channels == 4 ? channels : 5);
}

void applyVufSetting(Globals& g, int channel, int canal, ParametresCanal const& p) {
  if (p.mVuf.empty()) return;
  MBPF& vuf = g.mVufBpf[canal];
  if (channel == 0) {
    vuf.initFromFileOrConst(p.mVuf);
    if (vuf.rows() == 0 || vuf.times(0).size() == 0) MessageDie(LookupMessage("icanal:vuffilereaderror"), p.mVuf.c_str(), -1);
  }
  vuf.addChannelToMap(channel);
  // Only a table of one row and one point counts as a constant here; a negative value in a longer
  // curve leaves the estimation flag alone.
  if (vuf.rows() == 1 && vuf.times(0).size() == 1 && vuf.values(0)[0] < 0.0) g.mVufEstimation = true;
}

void applyF0Setting(Globals& g, int channel, int canal, ParametresCanal const& p) {
  if (p.mF0File.empty()) return;
  MBPF& f0 = g.mMbpfA[canal];
  auto const filled = [&f0] { return f0.rows() > 0 && f0.times(0).size() > 0; };
  if (channel == 0 && !filled()) {
    f0.initFromFileOrConst(p.mF0File);
    if (!filled()) MessageDie(LookupMessage("icanal:f0filereaderror"), p.mF0File.c_str(), -1);
  }
  f0.addChannelToMap(channel);
}

QLN_END_NAMESPACE
