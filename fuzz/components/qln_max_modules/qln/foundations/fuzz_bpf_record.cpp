// Fuzz target: the breakpoint-record reader (format detection, text and binary points) on
// arbitrary file contents.

#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "qln/foundations/bpf_file.h"

using namespace QLN_NAMESPACE;

namespace {
void checkRecord(BreakPoint const* r) {
  qln_fuzz::require(r->count >= 0 && r->count <= r->capacity, "count within capacity");
  volatile float sum = 0;
  for (int i = 0; i < r->count; ++i) sum = sum + r->x[i] + r->y[i];  // every point readable
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  qln_fuzz::InputFile file("bpf_record", data, size);

  BPFFormat format = eBPF_Text;
  bool const known = bpf_CheckFileType(file.path(), &format);
  qln_fuzz::require(known == (size > 0), "a non-empty file has a format");
  qln_fuzz::require(known ? (format == eBPF_TextDetected || format == eBPF_BinaryDetected) : format == eBPF_Unknown,
                    "detected format");

  BreakPoint* loaded = bpf_LoadBreakPoint(file.path(), 0);
  qln_fuzz::require((loaded != nullptr) == known, "every readable file loads");
  if (loaded) {
    checkRecord(loaded);
    if (format == eBPF_BinaryDetected) qln_fuzz::require(loaded->count == static_cast<int>(size / 8), "binary point count");
    bpf_FreeBreakPoint(loaded);
  }

  // Both readers on the same bytes, whatever the detection said.
  for (BPFFormat f : {eBPF_Text, eBPF_Binary}) {
    std::FILE* stream = std::fopen(file.path(), "rb");
    qln_fuzz::require(stream != nullptr, "reopen");
    BreakPoint* r = bpf_NewBreakPoint();
    qln_fuzz::require(r != nullptr, "record");
    int const n = bpf_ReadBreakPoint(stream, r, f, 0);
    qln_fuzz::require(n == r->count, "result is the count");
    checkRecord(r);
    bpf_FreeBreakPoint(r);
    std::fclose(stream);
  }
  return 0;
}
