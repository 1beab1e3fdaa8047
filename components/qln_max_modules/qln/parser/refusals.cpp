// How the parser refuses and warns.

#include "qln/parser/refusals.h"

#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

// Builds the parser's messages and sends them one of three ways: a thrown ParameterError, a
// warning that returns to the caller, or a fatal stop through MessageDie. The formatting refusals
// end in refuseText, which adds the parser's context prefix.
QLN_BEGIN_NAMESPACE

namespace {
char const kContext[] = "leccmd::\n";
}

void refuseText(std::string const& text) { throw ParameterError(kContext, text, -1); }

void refuseTextIn(char const* context, std::string const& text) { throw ParameterError(context, text, -1); }

void refuseUnknownFlag(char const* arg) {
  std::string text;
  // The argument fills a placeholder and is not itself the format, so a percent sign in it is
  // printed as typed.
  refuseText(CreateMessageString(text, "%s : %s\n\n", LookupMessage("leccmd:unknownflag"), arg));
}

void refuseMissing(char const* flag) {
  std::string text;
  refuseText(CreateMessageString(text, LookupMessage("leccmd:parametermissing"), flag));
}

void refuseRangeF(double min, double max, char const* flag, double value) {
  std::string text;
  // Order and types have to agree with the placeholders of the catalogue text: two doubles, a
  // string, a double.
  refuseText(CreateMessageString(text, LookupMessage("leccmd:parameterrangef"), min, max, flag, value));
}

void refuseRangeD(int min, int max, char const* flag, int value) {
  std::string text;
  refuseText(CreateMessageString(text, LookupMessage("leccmd:parameterranged"), min, max, flag, value));
}

void refuseRangeI(int min, int max, char const* flag, int value) {
  std::string text;
  refuseText(CreateMessageString(text, LookupMessage("leccmd:parameterrangei"), min, max, flag, value));
}

void warnText(char const* text) { ComplexWarning("\n*** WARNING: %s\n", text); }

void dieText(char const* text) { MessageDie("\n*** ERROR: %s\n", text); }

QLN_END_NAMESPACE
