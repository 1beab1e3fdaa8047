// Checks of the values a set-up is given, made before anything is built: each refuses what
// the engine cannot serve with a QLNError whose text starts "<who>::" and names the value.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

namespace setup_checks {

constexpr int kMaxChannels = 256;      // the player's range too
constexpr int kMinWindow = 3;          // a window of 2 samples or fewer has no non-zero weight
constexpr long kMaxFftSize = 1L << 30;  // sizes beyond do not fit the engine's int arithmetic
constexpr int kMaxFftOver = 16;

void checkChannels(char const* who, int channels);
// `what` names the window in the text ("window length", "source window", ...).
void checkWindow(char const* who, char const* what, int window);
// The smallest power of two of at least 4 and `window`, doubled `fftOver` times (0 .. 16).
int fftSizeFor(char const* who, int window, int fftOver);
void checkRate(char const* who, char const* what, int rate);
// A finite positive oversampling; its range is the parser's.
void checkOversampling(char const* who, double oversamp);
void checkFinite(char const* who, char const* what, double value);
// A finite value in lo .. hi.
void checkWithin(char const* who, char const* what, double value, double lo, double hi);
// A finite value not above hi; `bound` says what hi is.
void checkAtMost(char const* who, char const* what, double value, double hi, char const* bound);

}  // namespace setup_checks

QLN_END_NAMESPACE
