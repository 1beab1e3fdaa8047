// Readers of the value syntaxes that recur across the parser's flags: numbers or times,
// times in samples or seconds, binary pairs, sound-file format codes.
#pragma once

#include <cstdint>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Sample sizes of a sound file: bytes per sample, 4 also single precision, 8 double precision.
enum SampSizeE { eSampSize8 = 1, eSampSize16 = 2, eSampSize24 = 3, eSampSize32 = 4, eSampSizeDouble = 8 };
// Sample codes: floating point or integer.
enum SampCodeE { eSampFloat = 0, eSampInt = 1 };

// True when s holds a character other than digits, white space and "+,-.Ee"; "" is false.
bool isNotNumber(char const* s);

// True when s is a number optionally ended by a single 's' after a digit (the empty text too).
bool isNumberOrTime(char const* s);

// "20ms" and "0.5s" give seconds (samples 0); anything else gives samples (seconds 0).
void parseTimeSpec(char const* s, double& samples, double& seconds);
void parseTimeSpecInt(char const* s, int& samples, double& seconds);

// A text with '.' or 's' anywhere sets the seconds, any other the samples; the other member
// is left alone.
void parseSecondsOrSamples(char const* s, double& seconds, std::int64_t& samples);

// The forms "", d, ::e and d::e with d, e each '0' or '1'. A digit after "::" is stored even
// when the rest is refused; absent parts are left as they were.
bool parseBinaryPair(char const* s, int& first, int& second);

// The sound-file format of "-Os": sample size and code; unknown forms warn and fall back to
// 16-bit integers. The header kind is not written.
void convertFileFormatString(char const* s, int& headerKind, int& sampSize, int& sampCode);

// A null text reads as "".
inline char const* orEmpty(char const* s) { return s ? s : ""; }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

QLN_END_NAMESPACE
