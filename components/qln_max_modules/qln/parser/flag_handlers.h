// The flag families of the parser. Each family lists its multi-letter flags with their
// handlers; the frame tests them in its own fixed order. One-letter flags get the text after
// the letter.
#pragma once

#include <vector>

#include "qln/foundations/qln_namespace.h"
#include "qln/parser/ParseState.h"

QLN_BEGIN_NAMESPACE

struct FlagEntry {
  char const* name;
  void (*handle)(ParseState&);
};

std::vector<FlagEntry> const& analysisFrameFlags();          // windows, FFT, estimators
std::vector<FlagEntry> const& transpositionEnvelopeFlags();  // "-trans...", "-env..."
std::vector<FlagEntry> const& transientFlags();              // "-td_..."
std::vector<FlagEntry> const& shapeVoicingFlags();           // "-sh_...", "-rnd_...", "-vu_..."
std::vector<FlagEntry> const& phaseCrossFlags();             // "-ps_fac", "-icps", "-av..."
std::vector<FlagEntry> const& generalFlags();                // run-time and input/output

// One-letter flags; `value` is the text after the letter.
void letterAnalysis(ParseState& s, char letter, char const* value);        // 'A', 'a'
void letterAnalysisFrame(ParseState& s, char letter, char const* value);   // M N P p R r S s T t U u W w X x Y y q Z v
void letterInputOutput(ParseState& s, char letter, char const* value);     // o I i B E b e C c m n D H G F f g J h
void letterDataOutput(ParseState& s, char const* value);                   // 'O'

// The window size of input k ("-M", "-m"): samples or seconds, "auto" with an optional
// argument, or a breakpoint file of the input's window-size function.
void windowSize(ParseState& s, int k, char const* value);

// "--rt_param_bpf <list>".
void rtParamBpf(ParseState& s);

QLN_END_NAMESPACE
