// The set-up checks, with the texts a caller reads through qln_getErrorMessage.
#include "qln/core/SetupChecks.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "qln/foundations/QLNError.h"

// Validates numeric set-up values, throwing on the first bad one and otherwise returning quietly.
// The checks build a text around the offending value and end in refuse, which puts the caller's
// name in front and raises the error. Range checks on floating-point values go through checkFinite
// first. fftSizeFor also returns a result, the transform size it has just tested.
QLN_BEGIN_NAMESPACE

namespace setup_checks {

namespace {

[[noreturn]] void refuse(char const* who, std::string const& what) {
  throw QLNError(std::string(who) + "::" + what, eQLNError, -1);
}

// Six significant digits are kept, so a refused 64.00001 reads as 64 in the text.
std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

void checkChannels(char const* who, int channels) {
  if (channels < 1 || channels > kMaxChannels)
    refuse(who, "channel count " + std::to_string(channels) + " is outside 1 .. " + std::to_string(kMaxChannels));
}

void checkWindow(char const* who, char const* what, int window) {
  if (window < kMinWindow)
    refuse(who, std::string(what) + " " + std::to_string(window) + " is below " + std::to_string(kMinWindow) +
                    " samples");
  if (window > kMaxFftSize)
    refuse(who, std::string(what) + " " + std::to_string(window) + " is above 2^30 samples");
}

int fftSizeFor(char const* who, int window, int fftOver) {
  if (fftOver < 0 || fftOver > kMaxFftOver)
    refuse(who, "fft oversampling " + std::to_string(fftOver) + " is outside 0 .. " + std::to_string(kMaxFftOver));
  long n = 4;
  while (n < window) n *= 2;
  // Doubling stops once n has passed 2^30, so n never exceeds 2^31 even for a large fftOver. A
  // window of 1000 gives 1024, and an fftOver of 2 makes that 4096.
  for (int k = 0; k < fftOver && n <= kMaxFftSize; ++k) n *= 2;
  if (n > kMaxFftSize)
    refuse(who, "fft size of window " + std::to_string(window) + " and fft oversampling " + std::to_string(fftOver) +
                    " is above 2^30");
  return static_cast<int>(n);
}

void checkRate(char const* who, char const* what, int rate) {
  if (rate <= 0) refuse(who, std::string(what) + " " + std::to_string(rate) + " is not positive");
}

void checkOversampling(char const* who, double oversamp) {
  // The negated comparison also refuses NaN, for which `oversamp <= 0.0` would be false.
  if (!(oversamp > 0.0) || !std::isfinite(oversamp))
    refuse(who, "oversampling " + number(oversamp) + " is not a positive number");
}

void checkFinite(char const* who, char const* what, double value) {
  if (!std::isfinite(value)) refuse(who, std::string(what) + " " + number(value) + " is not finite");
}

void checkWithin(char const* who, char const* what, double value, double lo, double hi) {
  // NaN would pass both comparisons below, so it is refused first.
  checkFinite(who, what, value);
  if (value < lo || value > hi)
    refuse(who, std::string(what) + " " + number(value) + " is outside " + number(lo) + " .. " + number(hi));
}

void checkAtMost(char const* who, char const* what, double value, double hi, char const* bound) {
  checkFinite(who, what, value);
  // There is no lower bound: with hi at 0 or more, every finite negative value passes.
  if (value > hi) refuse(who, std::string(what) + " " + number(value) + " is above " + number(hi) + " (" + bound + ")");
}

}  // namespace setup_checks

QLN_END_NAMESPACE
