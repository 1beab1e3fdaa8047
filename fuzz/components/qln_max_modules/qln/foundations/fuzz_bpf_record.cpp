// Fuzz target: the breakpoint-record reader (format detection, text and binary points), the
// constant-or-file loader and the evaluation functions on arbitrary file contents.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "qln/foundations/bpf_eval.h"
#include "qln/foundations/bpf_file.h"

using namespace QLN_NAMESPACE;

namespace {
void checkRecord(BreakPoint const* r) {
  qln_fuzz::require(r->count >= 0 && r->count <= r->capacity, "count within capacity");
  volatile float sum = 0;
  for (int i = 0; i < r->count; ++i) sum = sum + r->x[i] + r->y[i];  // every point readable
}
// Points in any order (a file may hold them so) and abscissae of any value: every function
// stays within the record.
void evaluateAll(BreakPoint* r) {
  volatile float sum = 0;
  int const n = r->count;
  for (int i = 0; i < n && i < 64; ++i) {
    float const x = r->x[i];
    sum = sum + bpf_EvalBreakPoint(r, x) + bpf_EvalBreakPointForceZeros(r, x + 0.5f) +
          bpf_EvalMeanBreakPoint(r, x, r->x[(i * 7) % n]);
  }
  float x, y;
  qln_fuzz::require(!bpf_GetBreakPoint(r, n, &x, &y), "no point past the count");
  for (int i = 0; i < n && i < 64; ++i) {
    bpf_ExtractBreakPoint(r, r->x[(i * 3) % r->count]);
    qln_fuzz::require(r->count == n - i - 1, "one point removed");
  }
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
    evaluateAll(loaded);
    bpf_FreeBreakPoint(loaded);
  }

  // The bytes as a constant's text: a whole number gives one point. Other texts would be file
  // names chosen by the input, so only the input's own file is loaded that way.
  std::string const text(reinterpret_cast<char const*>(data), size);
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  bool const number = end != text.c_str() && *end == '\0' && text.size() == std::char_traits<char>::length(text.c_str());
  BreakPoint* constant = bpf_LoadBreakPointOrConst(number ? text.c_str() : file.path(), 0);
  if (number) qln_fuzz::require(constant && constant->count == 1 && constant->x[0] == 0.f, "a number is a constant");
  else qln_fuzz::require((constant != nullptr) == known, "a file name loads as the file");
  if (constant) evaluateAll(constant);
  bpf_FreeBreakPoint(constant);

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
