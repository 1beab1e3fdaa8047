// Breakpoint-list access on the handle, as namespace functions and their C-linkage forms.
// Ranges are checked before anything is touched, so a refused call changes nothing.
#include "qln/core/BreakPointAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "qln/core/ErrorStore.h"
#include "qln/core/Globals.h"
#include "qln/core/InterfaceGuard.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_ranges.h"

QLN_BEGIN_NAMESPACE

namespace {

using interface_guard::info;

// The list of a type 0..6, or null.
BPF* listOf(QLN_handleS* h, BPTypeE type) {
  P_handle* const g = h ? info(h)->mInstance : nullptr;
  if (!g || type < BPT_TRANS || type >= BPT_NUMTYPES) return nullptr;
  return &static_cast<Globals*>(g)->mBreakPoints[type];
}

// Why a list of `type` cannot take `value`, or null: the setters' ranges, the transposition
// list holding the sum of both transpositions.
char const* valueRefusal(QLNConfigInfo const& c, BPTypeE type, double value) {
  if (!std::isfinite(value)) return "is not finite";
  switch (type) {
    case BPT_TRANS:
    case BPT_TRANSNC:
    case BPT_TRANSKE: {
      bool const made = type == BPT_TRANSKE ? c.mHasKeepEnvelope : c.mHasTransposition;
      if (!made && value != 0.0) return "is a transposition the handle was made without";
      double const top = (type == BPT_TRANS ? 2 : 1) * QLN_TRANSPOSE_MAX_CENTS;
      return std::fabs(value) <= top ? nullptr : type == BPT_TRANS ? "is outside -9600 .. 9600 cents"
                                                                   : "is outside -4800 .. 4800 cents";
    }
    case BPT_DILATION:
      return value >= QLN_STRETCH_MIN && value <= QLN_STRETCH_MAX ? nullptr : "is outside the stretch range 0.01 .. 100";
    default:
      return nullptr;
  }
}

}  // namespace

int getBPFSize(QLN_handleS* h, BPTypeE type) {
  // Type 0 is accepted by the entry calls but has no size here.
  if (type == BPT_TRANS) return -1;
  BPF const* const f = listOf(h, type);
  return f ? f->size() : -1;
}

bool getBPFEntries(QLN_handleS* h, BPTypeE type, int start, int count, double* times, double* values) {
  BPF const* const f = listOf(h, type);
  if (!f || start < 0 || count < 0 || start > f->size() - count) return false;
  int const size = f->size();
  // Walk from the nearer end of the list.
  BPF::const_iterator it;
  if (start <= size - (start + count)) {
    it = f->begin();
    for (int i = 0; i < start; ++i) ++it;
  } else {
    it = f->end();
    for (int i = size; i > start; --i) --it;
  }
  for (int i = 0; i < count; ++i, ++it) {
    if (times) times[i] = it->x;
    if (values) values[i] = it->y;
  }
  return true;
}

bool setBPFEntries(QLN_handleS* h, BPTypeE type, int start, int count, double const* times, double const* values) {
  BPF* const f = listOf(h, type);
  if (!f || start < 0 || count < 0 || start > f->size()) return false;
  if (count > 0 && (!times || !values)) return false;
  // The kept head's last time bounds the first new one; new times may repeat (a jump).
  double last = BPF::Point_t().x;
  if (start > 0 && !getBPFEntries(h, type, start - 1, 1, &last, nullptr)) return false;
  for (int i = 0; i < count; ++i) {
    if (!(times[i] >= last)) return false;
    last = times[i];
    // Read at every frame from then on: a value the setters refuse would stall or kill the chain.
    if (char const* why = valueRefusal(*info(h), type, values[i])) {
      char text[200];
      std::snprintf(text, sizeof text, "setBPFEntries: value %g of list %d %s; the list keeps its points", values[i],
                    static_cast<int>(type), why);
      setErrorMessage(text);
      return false;
    }
  }
  info(h)->mRtPending = false;
  f->eraseFrom(start);
  f->reserve(start + count);
  for (int i = 0; i < count; ++i) f->push_back(times[i], values[i]);
  return true;
}

bool setMBpF0(QLN_handleS* h, int channel, int count, double const* times, double const* values) {
  P_handle* const g = h ? info(h)->mInstance : nullptr;
  // Only the instance's own channels read a row, and the channel sizes the table's map.
  if (!g || channel < 0 || channel >= std::max(1, g->mNumChannels) || count < 0 || (count > 0 && (!times || !values)))
    return false;
  if (count == 0) return true;  // an empty row would fail the frames that read it
  MBPF& table = static_cast<Globals*>(g)->mMbpfA[0];
  int const row = table.ownRow(channel);
  double last = -std::numeric_limits<double>::infinity();
  if (row >= 0 && !table.times(row).empty()) last = table.times(row)[table.times(row).size() - 1];
  for (int i = 0; i < count; ++i) {
    if (!(times[i] >= last)) return false;
    last = times[i];
  }
  table.reserve(channel, count);
  for (int i = 0; i < count; ++i) table.push_back(channel, times[i], values[i]);
  return true;
}

QLN_END_NAMESPACE

namespace qln = QLN_NAMESPACE;
using qln::interface_guard::guarded;

namespace {
// An int outside the enumeration's values must not be cast to it.
bool isType(int type) { return type >= qln::BPT_TRANS && type < qln::BPT_NUMTYPES; }
}  // namespace

extern "C" {

int qln_getBPFSize(QLN_handleS* h, int type) {
  if (!isType(type)) return -1;
  return guarded("qln_getBPFSize", -1, [&] { return qln::getBPFSize(h, static_cast<qln::BPTypeE>(type)); });
}

int qln_getBPFEntries(QLN_handleS* h, int type, int start, int count, double* times, double* values) {
  if (!isType(type)) return 0;
  return guarded("qln_getBPFEntries", 0, [&] {
    return qln::getBPFEntries(h, static_cast<qln::BPTypeE>(type), start, count, times, values) ? 1 : 0;
  });
}

int qln_setBPFEntries(QLN_handleS* h, int type, int start, int count, double const* times, double const* values) {
  if (!isType(type)) return 0;
  return guarded("qln_setBPFEntries", 0, [&] {
    return qln::setBPFEntries(h, static_cast<qln::BPTypeE>(type), start, count, times, values) ? 1 : 0;
  });
}

int qln_setMBpF0(QLN_handleS* h, int channel, int count, double const* times, double const* values) {
  return guarded("qln_setMBpF0", 0, [&] { return qln::setMBpF0(h, channel, count, times, values) ? 1 : 0; });
}

}  // extern "C"
