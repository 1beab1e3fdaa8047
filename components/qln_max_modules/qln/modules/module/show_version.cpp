// The version banner: product line with the build year, version and build stamp, precision.
#include "qln/modules/module/show_version.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qln/foundations/QLNMessageOutput.h"

QLN_BEGIN_NAMESPACE

std::string buildYearOf(char const* buildDate) {
  char words[4][32] = {"2007", "2007", "2007", "2007"};
  int const n = std::sscanf(buildDate, "%31s %31s %31s %31s", words[0], words[1], words[2], words[3]);
  int const read = n < 0 ? 0 : n;
  for (int i = 0; i < read; ++i)
    if (std::atoi(words[i]) > 2000) return words[i];
  // None qualifies: the word after the last one read still holds its preset.
  return read < 4 ? words[read] : "2007";
}

void show_version() {
  std::string const year = buildYearOf(__DATE__);
  ComplexMessage("\n");
  ComplexMessage("%s\n", std::string(70, '=').c_str());
  ComplexMessage("Quillon phase vocoder engine 2007-%s\nversion : ", year.c_str());
  ComplexMessage("2.99.139 (compiled by   on %s )", __DATE__ " " __TIME__);
  ComplexMessage(" Prec=%s%s\n", "float", "");
}

QLN_END_NAMESPACE
