// Queries of the engine instance and single-slot setters, as namespace functions on the
// handle and their C-linkage forms; null handles are nothing.
#include "qln/core/HandleQueries.h"

#include <algorithm>

#include "qln/core/InterfaceGuard.h"
#include "qln/core/P_handle.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/foundations/QLNMessageOutput.h"

// Reads progress, status and FFT sizes from an engine instance and writes single real-time slots
// of a handle. The functions on a P_handle do no null test, while those on a QLN_handleS test
// first and then reach the configuration through info(). The setters write through slot indices
// stored in that configuration, and their C forms add the guard that turns an exception into a
// stored message.
QLN_BEGIN_NAMESPACE

using interface_guard::info;

double getMaxPosition(P_handle*) { return 1.0; }

double getPosition(P_handle* h) { return h->mPosition; }

std::string const& getStatusMessage(P_handle* h) { return h->mStatus; }

void setRtParams(P_handle* h, std::vector<double> const& v) {
  // The shorter length wins: five values over an array of three write slots 0 to 2, and an empty
  // vector writes nothing.
  int const n = std::min(static_cast<int>(v.size()), static_cast<int>(h->mRtParams.size()));
  for (int i = 0; i < n; ++i) h->mRtParams[i] = v[i];
}

int getRtParamsSize(P_handle* h) { return static_cast<int>(h->mRtParams.size()); }

bool isUnderflow(QLN_handleS* h) { return h && info(h)->mUnderflow; }

int getFFTSize(QLN_handleS* h, int input) {
  P_handle const* const g = h ? info(h)->mInstance : nullptr;
  // A valid handle may still lack an instance, and the input is tested before it indexes
  // mTrackFftSize.
  if (!g || input < 0 || input > 1) return -1;
  return g->mTrackFftSize[input];
}

void set_glottis_Rd(QLN_handleS* h, double rd) {
  if (h) info(h)->setSlot(info(h)->mEnvRdIdx, rd);
}

void set_noise_err(QLN_handleS* h, double level) {
  if (h) info(h)->setSlot(info(h)->mVuErrLevIdx, std::clamp(level, 0.0, 1.0));
}

void set_transpose_ke(QLN_handleS* h, double cents, double f0max) {
  if (!h) return;
  QLNConfigInfo& c = *info(h);
  // The transposition is only left pending, with mRtPending raised, whereas the f0 maximum goes to
  // its slot at once.
  c.mPendingKeepEnvTranspose = cents;
  c.mRtPending = true;
  c.setSlot(c.mF0MaxIdx, f0max);
}

void setquiet(unsigned char quiet) { qln_internal::l_quiet = quiet; }

QLN_END_NAMESPACE

namespace qln = QLN_NAMESPACE;
using qln::interface_guard::guarded;
using qln::interface_guard::guardedVoid;

extern "C" {

int qln_isUnderflow(QLN_handleS* h) { return qln::isUnderflow(h) ? 1 : 0; }

int qln_getFFTSize(QLN_handleS* h, int input) { return qln::getFFTSize(h, input); }

void qln_set_glottis_Rd(QLN_handleS* h, double rd) {
  guardedVoid("qln_set_glottis_Rd", [&] { qln::set_glottis_Rd(h, rd); });
}

void qln_set_noise_err(QLN_handleS* h, double level) {
  guardedVoid("qln_set_noise_err", [&] { qln::set_noise_err(h, level); });
}

void qln_setquiet(unsigned char quiet) { qln::setquiet(quiet); }

}  // extern "C"
