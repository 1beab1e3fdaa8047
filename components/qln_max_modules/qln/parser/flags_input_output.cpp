// One-letter flags of the inputs and outputs: analysis steps and step kinds, reading ranges,
// channel selection, the second input's window and FFT size, dilation, resampling, mixer,
// filters, amplitude model, and the flags that only stop or warn.

#include <cstdlib>
#include <cstring>
#include <string>

#include "qln/foundations/ModuleTypes.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/parser/flag_handlers.h"
#include "qln/parser/usage.h"
#include "qln/parser/value_fields.h"

QLN_BEGIN_NAMESPACE

namespace {


// A step counts as zero only when the sample and the second field are both 0, so a value held in
// either unit passes. Clearing mStepDefault records that the step was given explicitly.
void stepTime(ParametresCanal& canal, char const* v, bool zeroTest, int k) {
  parseTimeSpec(v, canal.mStepSamples, canal.mStepSeconds);
  if (zeroTest && canal.mStepSamples == 0 && canal.mStepSeconds == 0)
    refuseText(LookupMessage(k == 0 ? "leccmd:zshift1" : "leccmd:zshift2"));
  canal.mStepDefault = false;
}

// "-I" (k 0) and "-i" (k 1).
void analysisStep(ParseState& s, int k, char const* v) {
  Globals& g = *s.g;
  ParametresCanal& canal = g.mCanal[k];
  char const* shiftKey = k == 0 ? "leccmd:shift1" : "leccmd:shift2";
  // Three forms are told apart in this order: a number is the step itself, "num" or "mem" names a
  // memory source with an optional step, and any other text is a kind that needs a file word after
  // it.
  if (readsAsNumber(v)) {
    stepTime(canal, v, true, k);
    return;
  }
  canal.mStepKind = v;
  if (v[0] == '\0') refuseText(LookupMessage(k == 0 ? "leccmd:shift1" : "leccmd:shift2"));
  bool const num = std::strcmp(v, "num") == 0;
  if (num || std::strcmp(v, "mem") == 0) {
    char const* next = s.peek();
    // The two inputs test the next word differently. The first takes it only if it consists wholly
    // of number characters, so "out" stays unread. The second takes whatever does not begin with
    // '-'.
    bool const stepFollows = next && (k == 0 ? next[0] != '\0' && std::strspn(next, "0123456789.eE-+") == std::strlen(next)
                                             : next[0] != '-');
    if (stepFollows) stepTime(canal, s.take(), true, k);
    // A memory-fed input reads the interface's memory like "num"; "-imem" and "-inum" both
    // declare the second input.
    canal.mSourceName = "-";
    if (k == 1) g.flag.mFlagInput2 = 1;
    return;
  }
  // The step file is mandatory for a named kind, and a word beginning with '-' or '+' is not
  // accepted as its name.
  if (!s.hasNext() || s.peek()[0] == '-' || s.peek()[0] == '+') refuseText(LookupMessage(shiftKey));
  canal.mStepFile = s.take();
  char const* next = s.peek();
  // After a file the first input accepts digits only: "512" is taken as the step, while "0.5"
  // fails on the '.' and stays unread. The second input only needs a leading digit. A step of 0 is
  // allowed here, and without a step both fields become 0 while mStepDefault keeps its value.
  bool const stepFollows =
      next && (k == 0 ? next[0] != '\0' && std::strspn(next, "0123456789") == std::strlen(next) : isDigit(next[0]));
  if (stepFollows) {
    stepTime(canal, s.take(), false, k);
  } else {
    canal.mStepSamples = 0;
    canal.mStepSeconds = 0;
  }
}

// Empty text is reported as a missing value, but text that is no number or time is reported as an
// unknown flag, since the letters then belong to some other word.
void readingTime(ParseState& s, double& seconds, std::int64_t& samples, char const* v) {
  if (v[0] == '\0') refuseMissing(s.a());
  if (!isNumberOrTime(v)) refuseUnknownFlag(s.a());
  parseSecondsOrSamples(v, seconds, samples);
}

// Channels count from 1 on the command line and from 0 in the records, so "-C2" stores 1. The
// first character must be 1 to 9, which shuts out channel 0. The "k" form exists for the first
// input only; it sets mKeepChannels and the output channel, where the plain form clears
// mKeepChannels and sets the data output channel.
void channel(ParseState& s, int k, char const* v) {
  Globals& g = *s.g;
  ParametresCanal& canal = g.mCanal[k];
  if (k == 0 && v[0] == 'k') {
    if (v[1] < '1' || v[1] > '9') dieText(LookupMessage("leccmd:Cflagwithoutnumber"));
    int const n = std::atoi(v + 1);
    canal.mChannelSel = n - 1;
    canal.mKeepChannels = true;
    g.mOcanal[0].mOutChannel = n - 1;
  } else {
    if (v[0] < '1' || v[0] > '9') dieText(LookupMessage(k == 0 ? "leccmd:Cflagwithoutnumber" : "leccmd:cflagwithoutnumber"));
    int const n = std::atoi(v);
    canal.mChannelSel = n - 1;
    canal.mKeepChannels = false;
    if (k == 0) {
      g.mDataOutChannel = n - 1;
      g.mDataOutChannelSet = true;
    }
  }
  canal.mChanSelected = true;
}

void mixer(ParseState& s, char const* v) {
  Globals& g = *s.g;
  g.mMixOn = true;
  g.mParams.mMixerName = v;
  int const code = g.mParams.mMixerType = chainetocode(v);
  std::string text;
  // The third hexadecimal digit of a code gives its family: 3 for mixers here, 2 for filters in
  // filter().
  if ((code & 0xf00) != 0x300) refuseText(CreateMessageString(text, LookupMessage("leccmd:unknow_mixer"), v));
  // The file word is taken only when two more words follow and the next one does not begin with
  // '-', so a single remaining word is left unread and the mixer keeps no file.
  if (!s.twoMoreFollow() || s.peek()[0] == '-') return;
  char const* file = s.take();
  if (code == eCross)
    g.mParams.mMixerArg = file;
  else if (code == eAdd)
    g.mParams.mMixerFile = file;
  else
    refuseText(CreateMessageString(text, LookupMessage("leccmd:mixaddfromfile"), file));
  g.flag.mMixerFileGiven = 1;
}

void filter(ParseState& s, int k, char const* v) {
  // The type is tested before a record is appended, so an unknown name adds no half-filled filter
  // to the list.
  if ((chainetocode(v) & 0xf00) != 0x200) refuseUnknownFlag(s.a());
  Globals& g = *s.g;
  // Each use of the flag appends one more filter for input k, which keeps them in command-line
  // order.
  g.mFilters[k].emplace_back();
  ParametresFiltre& f = g.mFilters[k].back();
  f.mFilterType = v;
  char const* needFile = k == 0 ? LookupMessage("leccmd:needfilterfile1") : LookupMessage("leccmd:needfilterfile2");
  if (!s.hasNext()) dieText(needFile);
  // Only "fshift" may be followed by a word beginning with '-', as in "-100"; for the other types
  // such a word means that the file is missing.
  if (s.peek()[0] == '-' && std::strcmp(v, "fshift") != 0) dieText(needFile);
  f.mFilterFile = s.take();
}

void amplitudeModel(ParseState& s, char const* v) {
  Globals& g = *s.g;
  g.flag.mGainModelGiven = 1;
  g.mParams.mGainName = v;
  // A following word is required whatever the model, though a name other than the three below is
  // just stored and takes none.
  if (!s.hasNext()) refuseMissing(s.a());
  if (std::strcmp(v, "tremolo") == 0) {
    // The wave form and its argument: both must be there, nothing is read past the vector.
    if (!s.twoMoreFollow()) refuseMissing(s.a());
    g.mParams.mGainMode = ampliChaineToType(s.take());
    g.mParams.mGainArg = s.take();
    g.flag.mGainFileGiven = 1;
  } else if (std::strcmp(v, "gain") == 0) {
    fileornumber(s.take(), 'g', s.g);
  } else if (std::strcmp(v, "filter") == 0) {
    g.flag.mGainFileGiven = 1;
    g.mParams.mGainArg = s.take();
  }
}

}  // namespace

void letterInputOutput(ParseState& s, char letter, char const* v) {
  Globals& g = *s.g;
  switch (letter) {
    // No return follows, so this case counts on dieText not coming back; otherwise control would
    // run on into 'I'.
    case 'o': dieText(LookupMessage("leccmd:nooutfromchannel2"));
    case 'I': analysisStep(s, 0, v); return;
    case 'i': analysisStep(s, 1, v); return;
    case 'B': readingTime(s, g.mCanal[0].mBeginSeconds, g.mCanal[0].mBeginSamples, v); return;
    case 'E': readingTime(s, g.mCanal[0].mEndSeconds, g.mCanal[0].mEndSamples, v); return;
    case 'b': readingTime(s, g.mCanal[1].mBeginSeconds, g.mCanal[1].mBeginSamples, v); return;
    case 'e': readingTime(s, g.mCanal[1].mEndSeconds, g.mCanal[1].mEndSamples, v); return;
    case 'C': channel(s, 0, v); return;
    case 'c': channel(s, 1, v); return;
    case 'm': windowSize(s, 1, v); return;
    case 'n': {
      g.mAnalyse[1].mFftSize = std::atoi(v);
      s.sw.fftSizeGiven[1] = true;
      // atoi gives 0 for text without a leading number, so "-n0" and "-nabc" are refused by the
      // same test.
      if (g.mAnalyse[1].mFftSize == 0) {
        std::string text;
        refuseText(CreateMessageString(text, LookupMessage("leccmd:wrongfftsize"), s.a()));
      }
      return;
    }
    case 'D':
      g.mParams.mDilate = true;
      s.sw.dilationGiven = true;
      fileornumber(v, 'D', s.g);
      return;
    case 'H':
      if (v[0] == '\0') refuseMissing(s.a());
      if (isNotNumber(v)) refuseUnknownFlag(s.a());
      g.flag.mFlagTrans = true;
      g.flag.mResampleGiven = true;
      g.mParams.mResampleRate = std::atof(v);
      return;
    case 'G': mixer(s, v); return;
    case 'F': filter(s, 0, v); return;
    case 'f': filter(s, 1, v); return;
    case 'g': amplitudeModel(s, v); return;
    case 'J': ComplexWarning("-J flag has been discontinued, will use analysis window instead\n"); return;
    case 'h':
      usage(s.program(), s.a());
      s.mStop = true;
      return;
    default: refuseUnknownFlag(s.a());
  }
}

QLN_END_NAMESPACE
