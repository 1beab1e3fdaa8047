// Breakpoint-record reader: format detection and the text and binary point readers.

#include "qln/foundations/bpf_file.h"

#include <climits>
#include <cstdlib>
#include <cstring>

QLN_BEGIN_NAMESPACE

namespace {

constexpr int kInitialCapacity = 10;
constexpr int kProbeBytes = 100;
constexpr int kTextLineBuffer = 1024;

bool isTextByte(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r'; }

// Doubles both arrays; false (record still consistent, capacity unchanged) when either
// reallocation fails or the capacity would overflow.
bool grow(BreakPoint* record) {
  if (record->capacity > INT_MAX / 2) return false;
  int const capacity = record->capacity * 2;
  size_t const bytes = static_cast<size_t>(capacity) * sizeof(float);
  float* x = static_cast<float*>(std::realloc(record->x, bytes));
  if (!x) return false;
  record->x = x;
  float* y = static_cast<float*>(std::realloc(record->y, bytes));
  if (!y) return false;
  record->y = y;
  record->capacity = capacity;
  return true;
}

bool append(BreakPoint* record, float x, float y) {
  if (record->count >= record->capacity && !grow(record)) return false;
  record->x[record->count] = x;
  record->y[record->count] = y;
  ++record->count;
  return true;
}

int readText(std::FILE* stream, BreakPoint* record) {
  char line[kTextLineBuffer];
  while (std::fgets(line, sizeof line, stream)) {
    float x, y;
    if (std::sscanf(line, "%f %f", &x, &y) == 2 && !append(record, x, y)) return -1;
  }
  return record->count;
}

// A trailing x without its y is dropped: the point has no value to carry.
int readBinary(std::FILE* stream, BreakPoint* record) {
  float xy[2];
  while (std::fread(&xy[0], sizeof(float), 1, stream) == 1) {
    if (std::fread(&xy[1], sizeof(float), 1, stream) != 1) break;
    if (!append(record, xy[0], xy[1])) return -1;
  }
  return record->count;
}

}  // namespace

bool bpf_CheckFileType(char const* name, BPFFormat* format) {
  *format = eBPF_Unknown;
  if (!name) return false;
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  unsigned char probe[kProbeBytes];
  size_t const n = std::fread(probe, 1, sizeof probe, f);
  std::fclose(f);
  if (n == 0) return false;
  *format = eBPF_TextDetected;
  for (size_t i = 0; i < n; ++i) {
    if (!isTextByte(probe[i])) {
      *format = eBPF_BinaryDetected;
      break;
    }
  }
  return true;
}

BreakPoint* bpf_NewBreakPoint() {
  BreakPoint* record = static_cast<BreakPoint*>(std::malloc(sizeof(BreakPoint)));
  if (!record) return nullptr;
  record->capacity = kInitialCapacity;
  record->count = 0;
  record->x = static_cast<float*>(std::calloc(kInitialCapacity, sizeof(float)));
  record->y = static_cast<float*>(std::calloc(kInitialCapacity, sizeof(float)));
  if (!record->x || !record->y) {
    bpf_FreeBreakPoint(record);
    return nullptr;
  }
  return record;
}

void bpf_FreeBreakPoint(BreakPoint* record) {
  if (!record) return;
  std::free(record->x);
  std::free(record->y);
  std::free(record);
}

int bpf_ReadBreakPoint(std::FILE* stream, BreakPoint* record, BPFFormat format, int /*selector*/) {
  record->count = 0;
  switch (format) {
    case eBPF_Container:
    case eBPF_ContainerAlt:
      return 0;
    case eBPF_Text:
    case eBPF_TextDetected:
      return readText(stream, record);
    case eBPF_Binary:
    case eBPF_BinaryDetected:
      return readBinary(stream, record);
    default:
      return -1;
  }
}

BreakPoint* bpf_LoadBreakPoint(char const* name, int selector) {
  if (!name) return nullptr;
  bool const fromStdin = std::strcmp(name, "-") == 0;
  BPFFormat format = eBPF_Text;
  if (!fromStdin && !bpf_CheckFileType(name, &format)) return nullptr;
  if (format < eBPF_Text || format > eBPF_BinaryDetected) return nullptr;

  bool const binary = format == eBPF_Binary || format == eBPF_BinaryDetected;
  std::FILE* stream = fromStdin ? stdin : std::fopen(name, binary ? "rb" : "r");
  if (!stream) return nullptr;
  BreakPoint* record = bpf_NewBreakPoint();
  int const read = record ? bpf_ReadBreakPoint(stream, record, format, selector) : -1;
  // Standard input belongs to the process, not to this reader: it stays open.
  if (!fromStdin) std::fclose(stream);
  if (read < 0) {
    bpf_FreeBreakPoint(record);
    return nullptr;
  }
  return record;
}

QLN_END_NAMESPACE
