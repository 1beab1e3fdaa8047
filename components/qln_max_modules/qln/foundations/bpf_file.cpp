// Breakpoint records and their files: format detection, the text and binary point readers
// and writers, opening and closing by format, point insertion and constant records.

#include "qln/foundations/bpf_file.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Moves breakpoint records between memory and files. A record is two parallel float arrays, x and
// y, sharing one count and one capacity, and points enter it either at the end through append or
// in abscissa order through bpf_AddBreakPoint. Loading probes the file for its format, opens it,
// fills a new record and hands that record to the caller, who releases it with bpf_FreeBreakPoint.
// Saving opens by format, writes each point and closes through bpf_CloseFile, which spares the
// standard streams. Container formats are routed to the bpf_Sdif functions at the end, which do
// nothing.
QLN_BEGIN_NAMESPACE

namespace {

constexpr int kInitialCapacity = 10;
constexpr int kInsertionGrowth = 256;
constexpr int kProbeBytes = 100;
constexpr int kTextLineBuffer = 1024;

// Printable ASCII, tab and line ends only; a byte of 0x80 or above counts as binary.
bool isTextByte(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r'; }

// Grows both arrays to `capacity` points; false (record still consistent, capacity unchanged)
// when either reallocation fails.
bool growTo(BreakPoint* record, int capacity) {
  size_t const bytes = static_cast<size_t>(capacity) * sizeof(float);
  float* x = static_cast<float*>(std::realloc(record->x, bytes));
  if (!x) return false;
  // Stored at once, because realloc has already released the old block: if the y array then fails,
  // x is merely larger than capacity says.
  record->x = x;
  float* y = static_cast<float*>(std::realloc(record->y, bytes));
  if (!y) return false;
  record->y = y;
  record->capacity = capacity;
  return true;
}

// Doubles the arrays, as the readers grow; false when the capacity would overflow.
bool grow(BreakPoint* record) {
  // Tested before doubling, since signed overflow is undefined. From an empty capacity the sizes
  // run 10, 20, 40 and so on.
  if (record->capacity > INT_MAX / 2) return false;
  return growTo(record, record->capacity > 0 ? record->capacity * 2 : kInitialCapacity);
}

// Adds at the end without comparing abscissas, so a record read from a file keeps the file's
// order. The bisection in bpf_AddBreakPoint relies on that order being ascending.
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
    // A line that does not start with two numbers, such as a heading or a blank line, is skipped;
    // only a failed allocation ends the read with -1.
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

bool isStandardName(char const* name) { return !name || !*name || std::strcmp(name, "-") == 0; }
bool isStandardStream(std::FILE* f) { return f == stdin || f == stdout || f == stderr; }
bool isContainerFormat(BPFFormat f) { return f == eBPF_Container || f == eBPF_ContainerAlt; }
bool isTextFormat(BPFFormat f) { return f == eBPF_Text || f == eBPF_TextDetected; }
bool isBinaryFormat(BPFFormat f) { return f == eBPF_Binary || f == eBPF_BinaryDetected; }

// Text keeps six decimals, so 0.12345678 is written as 0.123457; binary writes the floats
// unchanged as x, y pairs in the machine's byte order, the layout readBinary expects.
bool writePoints(std::FILE* stream, BreakPoint const* record, bool binary) {
  for (int i = 0; i < record->count; ++i) {
    if (binary) {
      float const xy[2] = {record->x[i], record->y[i]};
      if (std::fwrite(xy, sizeof(float), 2, stream) != 2) return false;
    } else if (std::fprintf(stream, "%f\t%f\n", record->x[i], record->y[i]) < 0) {
      return false;
    }
  }
  return true;
}

char const kVersion[] = "bpf library version 1.1  Compiled " __DATE__ " " __TIME__ " by unknown Unix user.\n";

}  // namespace

// Judges by the first 100 bytes at most: a single non-text byte makes the file binary. The float
// 1.0, for instance, contains zero bytes, which are not text. A missing, unreadable or empty file
// gives false and leaves the format unknown.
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
  // Either array may be null here; bpf_FreeBreakPoint copes because free ignores null.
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
  // Points from an earlier read are dropped but the arrays and their capacity are reused. The
  // result is the number of points, 0 for container formats, or -1 on failure.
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
  // Standard input is not probed, since the bytes read for the test could not be given back to the
  // reader; it is taken as text.
  if (!fromStdin && !bpf_CheckFileType(name, &format)) return nullptr;
  if (format < eBPF_Text || format > eBPF_BinaryDetected) return nullptr;

  bool const binary = format == eBPF_Binary || format == eBPF_BinaryDetected;
  std::FILE* stream = fromStdin ? stdin : std::fopen(name, binary ? "rb" : "r");
  if (!stream) return nullptr;
  BreakPoint* record = bpf_NewBreakPoint();
  // A failed allocation is turned into -1 so that it takes the same path as a failed read: the
  // stream is still closed, and freeing a null record does nothing.
  int const read = record ? bpf_ReadBreakPoint(stream, record, format, selector) : -1;
  // Standard input belongs to the process, not to this reader: it stays open.
  if (!fromStdin) std::fclose(stream);
  if (read < 0) {
    bpf_FreeBreakPoint(record);
    return nullptr;
  }
  return record;
}

// Inserts by ascending abscissa, which requires the record to be sorted already. An x equal to an
// inner point replaces that point's y; one equal to the first goes in front of it, and one equal
// to the last goes behind it.
bool bpf_AddBreakPoint(BreakPoint* record, float x, float y) {
  if (!record) return false;
  int const n = record->count;
  int at = n;  // where the point goes
  if (n > 0 && !(x > record->x[0])) {
    at = 0;
  } else if (n > 0 && x < record->x[n - 1]) {
    // With abscissas 0, 1, 2, 3 and x = 1.5, the middle 1 raises lo to 1, then the middle 2 lowers
    // hi to 2, so the point goes to index 2 and two points move up.
    int lo = 0, hi = n - 1;  // x[lo] < x < x[hi]... or equal to an inner abscissa
    while (hi - lo > 1) {
      int const m = (lo + hi) / 2;
      if (record->x[m] < x) lo = m;
      else hi = m;
    }
    if (record->x[hi] == x) {
      record->y[hi] = y;
      return true;
    }
    at = hi;
  }
  // Insertion grows by a fixed 256 points, from 10 to 266 for example, and the room must exist
  // before the tails are shifted. On failure the points are unchanged.
  if (n >= record->capacity && (record->capacity > INT_MAX - kInsertionGrowth || !growTo(record, record->capacity + kInsertionGrowth)))
    return false;
  std::memmove(record->x + at + 1, record->x + at, static_cast<size_t>(n - at) * sizeof(float));
  std::memmove(record->y + at + 1, record->y + at, static_cast<size_t>(n - at) * sizeof(float));
  record->x[at] = x;
  record->y[at] = y;
  record->count = n + 1;
  return true;
}

BreakPoint* bpf_LoadBreakPointOrConst(char const* text, int selector) {
  if (!text) return nullptr;
  char* end = nullptr;
  double const value = std::strtod(text, &end);
  // Only text that is a number to its very end becomes a constant; "0.5" does, while "0.5.txt" is
  // loaded as a file. A file whose whole name is a number is therefore never opened by that name.
  if (end == text || *end != '\0') return bpf_LoadBreakPoint(text, selector);
  BreakPoint* record = static_cast<BreakPoint*>(std::malloc(sizeof(BreakPoint)));
  if (!record) return nullptr;
  // One point is enough for a constant, because evaluation holds the end values outside the
  // points: "0.5" gives 0.5 for every x. Capacity 1 lets bpf_AddBreakPoint store it without
  // growing.
  record->capacity = 1;
  record->count = 0;
  record->x = static_cast<float*>(std::malloc(sizeof(float)));
  record->y = static_cast<float*>(std::malloc(sizeof(float)));
  if (!record->x || !record->y || !bpf_AddBreakPoint(record, 0.f, static_cast<float>(value))) {
    bpf_FreeBreakPoint(record);
    return nullptr;
  }
  return record;
}

std::FILE* bpf_OpenFile(char const* name, int mode, BPFFormat format, void* containerArgument) {
  bool const standard = isStandardName(name);
  if (isContainerFormat(format))
    return mode == 0 ? bpf_SdifOpenRead(name, standard, nullptr, format)
                     : bpf_SdifOpenWrite(name, standard, nullptr, format, containerArgument);
  if (!isTextFormat(format) && !isBinaryFormat(format)) return nullptr;
  if (mode < 0 || mode > 2) return nullptr;
  // A null or empty name or "-" selects a standard stream: input for mode 0, output for modes 1
  // and 2. With a real name, both of those modes empty an existing file.
  if (standard) return mode == 0 ? stdin : stdout;
  static char const* const kModes[] = {"r", "w", "w+"};
  return std::fopen(name, kModes[mode]);
}

bool bpf_CloseFile(std::FILE* stream, BPFFormat format) {
  if (isContainerFormat(format)) {
    bpf_SdifClose(stream);
    return true;
  }
  if (!isTextFormat(format) && !isBinaryFormat(format)) {
    std::fputs("unknown BPFFormat", stderr);
    return false;
  }
  if (!stream) return false;
  // The standard streams belong to the process: flushed so nothing is lost, left open.
  if (isStandardStream(stream)) return stream == stdin || std::fflush(stream) == 0;
  return std::fclose(stream) == 0;
}

bool bpf_SaveBreakPoint(char const* name, BreakPoint const* record, BPFFormat format) {
  if (isContainerFormat(format)) {
    bpf_SdifOpenWrite(name, isStandardName(name), nullptr, format, nullptr);
    return false;
  }
  if (!record || record->count < 0 || (!isTextFormat(format) && !isBinaryFormat(format))) return false;
  bool const binary = isBinaryFormat(format);
  std::FILE* stream = isStandardName(name) ? stdout : std::fopen(name, binary ? "wb" : "w");
  if (!stream) return false;
  bool const written = writePoints(stream, record, binary);
  // Closed even after a failed write, so the stream is not leaked. The close result counts too,
  // since buffered data may fail to reach the file only at that point.
  bool const closed = bpf_CloseFile(stream, format);
  return written && closed;
}

char const* bpf_get_version() { return kVersion; }

// Both openers give null whatever they are passed, so bpf_OpenFile returns null for container
// formats.
std::FILE* bpf_SdifOpenRead(char const*, bool, std::FILE*, BPFFormat) { return nullptr; }
std::FILE* bpf_SdifOpenWrite(char const*, bool, std::FILE*, BPFFormat, void*) { return nullptr; }
void bpf_SdifClose(std::FILE*) {}
void bpf_SdifInit() {}
void bpf_SdifDeInit() {}
void bpf_SdifPrintVersion() {}

QLN_END_NAMESPACE
