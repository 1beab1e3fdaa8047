// The Rd estimator's option text, sizing and report.
#include "qln/modules/analyse/glott/EstimRdData.h"

#include <cerrno>
#include <cstdlib>

#include "qln/foundations/QLNMessages.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr char const* kWhere = "EstimRdData::initParams\n";

bool isSeparator(char c) { return c == ',' || c == ';' || c == '/'; }
}  // namespace

void EstimRdData::initParams(std::string const& params) {
  std::string message;
  size_t i = 0;
  while (i < params.size()) {
    while (i < params.size() && (isSeparator(params[i]) || params[i] == ' ')) ++i;
    if (i >= params.size()) break;
    size_t end = i;
    while (end < params.size() && !isSeparator(params[end])) ++end;
    std::string const token = params.substr(i, end - i);
    i = end;
    size_t const keyEnd = token.find(' ');
    std::string const key = token.substr(0, keyEnd);
    if (key != "rd_connlow")
      throw ParameterError(kWhere, CreateMessageString(message, LookupMessage("analyse-fft:glott_unavailable"), token.c_str()), -1);
    char const* value = keyEnd == std::string::npos ? "" : token.c_str() + keyEnd;
    char* stop = nullptr;
    errno = 0;
    long const v = std::strtol(value, &stop, 10);
    while (stop && *stop == ' ') ++stop;
    if (stop == value || (stop && *stop) || errno == ERANGE)
      throw ParameterError(kWhere, "value of rd_connlow is not an integer: " + token + "\n", -1);
    mlRdConnectLow = v != 0;
  }
  mlInitialized = true;
}

void EstimRdData::setSize(int fftSize) {
  int const bins = fftSize / 2 + 1;
  for (LorvekVector<cplx<float>>* v : {&mModelSpec, &mHarmonics, &mResidual}) v->reserve(bins);
  mHarmonicsEstimator.reserve(bins);
}

void EstimRdData::print() const {
  ComplexParamMess(LookupMessage("analyse-fft:rd_estimation"), LookupMessage(mlRdConnectLow ? "general:on" : "general:off"));
}

QLN_END_NAMESPACE
