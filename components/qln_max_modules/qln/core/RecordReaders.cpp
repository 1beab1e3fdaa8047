// The record queue's readers: one contract, a copy per payload kind.
#include "qln/core/RecordReaders.h"

#include <algorithm>

#include "qln/core/P_handle.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FftFrame.h"

// Delivers queued records of one kind into a caller's array, starting at the front of the queue.
// Each getOutput overload hands readRecords a function that tests a record's tag and copies it;
// the plain payload kinds share the one in readPayloads, while transients with band edges and
// whole frames bring their own. A record leaves the queue only once it has been copied, so a
// caller can switch between overloads to read a mixed queue in order.
QLN_BEGIN_NAMESPACE

namespace {

// `take(record, entry)` copies a record into an entry and answers false when the record is
// not of the reader's kind.
template <class Entry, class Take>
int readRecords(P_handle* h, Entry* out, int n, int* level, Take take) {
  // A negative n leaves *level untouched, whereas n of 0 delivers nothing but still reports the
  // queue's size.
  if (n < 0) return 0;
  IODataTagQueue& q = h->mOutRecords;
  int done = 0;
  if (h->mDataOutput)
    while (done < n && !q.empty() && take(*q.front(), out[done])) {
      ++done;
      // Popping follows the copy, so a record that `take` refused stays at the front for another
      // overload.
      q.pop_front();
    }
  if (level) *level = q.size();
  return done;
}

template <class R, class Entry>
int readPayloads(P_handle* h, Entry* out, int n, int* level) {
  return readRecords(h, out, n, level, [](IODataTag const& r, Entry& e) {
    // The tag has to match before the unchecked downcast below.
    if (r.tag != R::kTag) return false;
    e = static_cast<R const&>(r).info;
    return true;
  });
}

}  // namespace

int getOutput(P_handle* h, ComplexSpecInfo* out, int n, int* level) {
  return readPayloads<ComplexSpecInfoTagged>(h, out, n, level);
}
int getOutput(P_handle* h, AmPhFrSpecInfo* out, int n, int* level) {
  return readPayloads<AmPhFrSpecInfoTagged>(h, out, n, level);
}
int getOutput(P_handle* h, TransientInfo* out, int n, int* level) {
  return readPayloads<TransientInfoTagged>(h, out, n, level);
}
int getOutput(P_handle* h, F0Info* out, int n, int* level) { return readPayloads<F0InfoTagged>(h, out, n, level); }
int getOutput(P_handle* h, FormantInfo* out, int n, int* level) {
  return readPayloads<FormantInfoTagged>(h, out, n, level);
}
int getOutput(P_handle* h, VufInfo* out, int n, int* level) { return readPayloads<VufInfoTagged>(h, out, n, level); }

int getOutput(P_handle* h, ExtendedTransientInfo* out, int n, int* level) {
  return readRecords(h, out, n, level, [](IODataTag const& r, ExtendedTransientInfo& e) {
    if (r.tag != eTransientTag) return false;
    auto const& t = static_cast<TransientInfoTagged const&>(r);
    static_cast<TransientInfo&>(e) = t.info;
    e.count = t.bands.rows();
    // e.count keeps the full number of bands even when fewer fit: 5 bands with a capacity of 3
    // give a count of 5 and 3 edges per array. A negative capacity writes none.
    int const m = std::max(0, std::min(e.count, e.capacity));
    for (int i = 0; i < m; ++i) {
      if (e.lower) e.lower[i] = t.bands.lower(i);
      if (e.upper) e.upper[i] = t.bands.upper(i);
    }
    return true;
  });
}

int getOutput(P_handle* h, DataFrame** out, int n, int* level) {
  return readRecords(h, out, n, level, [](IODataTag const& r, DataFrame*& e) {
    // Both frame kinds are accepted, so one call can deliver a mix of them.
    if (r.tag == eDataFrameTag) e->assignTo(*static_cast<DataFrameTagged const&>(r).frame);
    else if (r.tag == eFftFrameTag) e->assignTo(*static_cast<FftFrameTagged const&>(r).frame);
    else return false;
    return true;
  });
}

QLN_END_NAMESPACE
