// The demo's sound, made by the project itself: a short phrase over a held tone, with hits and
// a noise swell, stereo with the right channel slightly late. Deterministic, sample for sample.
#pragma once

#include <vector>

namespace qlndemo {

constexpr double kSampleRate = 44100;
constexpr double kSeconds = 6.0;
constexpr int kChannels = 2;
// The held tone: steady pitch and level from kHeldFrom to kHeldTo, so its pitch can be read
// from any second inside that span, before and after a transformation.
constexpr double kHeldHz = 220.0;
constexpr double kHeldFrom = 0.15, kHeldTo = 5.7; // s
// The right channel lags the left by this many frames (0.68 ms): the image leans left.
constexpr int kRightDelay = 30;

// The whole sound, interleaved (left, right), kSeconds at kSampleRate; its peak is 0.7.
std::vector<float> render();

} // namespace qlndemo
