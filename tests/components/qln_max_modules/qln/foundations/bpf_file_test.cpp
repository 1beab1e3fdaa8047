// The breakpoint-record reader: format detection, text and binary points, growth, and
// failure as a result on missing, empty, truncated or garbage files.

#include "qln/foundations/bpf_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "breakpoint_test_support.h"

using namespace QLN_NAMESPACE;
using qln_test::fixture;
using qln_test::TempFile;

namespace {

using Points = std::vector<std::pair<float, float>>;

// Copies the points out through the accessor functions, so that a whole record compares in one
// step. The comparison of floats is exact, so expected values must round to the very floats the
// reader yields.
Points points(BreakPoint const* r) {
  Points p;
  for (int i = 0; i < bpf_GetBreakPointNb(r); ++i) p.emplace_back(bpf_GetBreakPointVectX(r)[i], bpf_GetBreakPointVectY(r)[i]);
  return p;
}

// Owns the loaded record for one scope, so an ASSERT that leaves the test early still frees it. A
// failed load leaves r null, which bpf_FreeBreakPoint accepts.
struct Record {
  explicit Record(std::string const& name, int selector = 0) : r(bpf_LoadBreakPoint(name.c_str(), selector)) {}
  ~Record() { bpf_FreeBreakPoint(r); }
  BreakPoint* r;
};

}  // namespace

TEST(BpfFile, FormatDetection) {
  struct Case {
    char const* file;
    bool ok;
    BPFFormat format;
  };
  Case const cases[] = {
      {"header_line.txt", true, eBPF_TextDetected},
      {"comments_and_blanks_crlf.txt", true, eBPF_TextDetected},
      {"late_nul.txt", true, eBPF_TextDetected},  // only the first 100 bytes count
      {"floats.bin", true, eBPF_BinaryDetected},
      {"garbage.bin", true, eBPF_BinaryDetected},
      {"empty.txt", false, eBPF_Unknown},
      {"no_such_file.txt", false, eBPF_Unknown},
  };
  for (auto const& c : cases) {
    // Starts at a value that no case expects, so a call that leaves the output untouched fails.
    // Files that cannot be classified must set eBPF_Unknown as well as return false.
    BPFFormat f = eBPF_Text;
    EXPECT_EQ(bpf_CheckFileType(fixture(c.file).c_str(), &f), c.ok) << c.file;
    EXPECT_EQ(f, c.format) << c.file;
  }
  // One byte above 127 near the start is enough to make an otherwise plain text file count as
  // binary.
  TempFile high("high.txt", "0 1\n\xE9\n");
  BPFFormat f;
  EXPECT_TRUE(bpf_CheckFileType(high.c_str(), &f));
  EXPECT_EQ(f, eBPF_BinaryDetected);
}

TEST(BpfFile, LoadsTextAndBinaryPoints) {
  struct Case {
    char const* file;
    Points expected;
  };
  // A file without points still gives a record, only an empty one; null is kept for files that
  // cannot be read or classified.
  Case const cases[] = {
      {"header_line.txt", {{0, 1}, {1, 2}}},
      {"comments_and_blanks.txt", {{0, 1}, {2, 3}}},
      {"comments_and_blanks_crlf.txt", {{0, 1}, {2, 3}}},
      {"late_nul.txt", {{0, 1}, {1, 2}, {3, 4}}},
      {"floats.bin", {{0, 1}, {0.5f, 2}}},
      {"floats_truncated.bin", {{0, 1}}},  // the x without its y is dropped
      {"no_points.txt", {}},
      {"single_number.txt", {{0, 1}}},
  };
  for (auto const& c : cases) {
    Record rec(fixture(c.file));
    ASSERT_NE(rec.r, nullptr) << c.file;
    EXPECT_EQ(points(rec.r), c.expected) << c.file;
  }
}

TEST(BpfFile, MissingEmptyAndUnknownFilesGiveNoRecord) {
  EXPECT_EQ(bpf_LoadBreakPoint(fixture("empty.txt").c_str(), 0), nullptr);
  EXPECT_EQ(bpf_LoadBreakPoint(fixture("no_such_file.txt").c_str(), 0), nullptr);
  EXPECT_EQ(bpf_LoadBreakPoint(nullptr, 0), nullptr);
  EXPECT_EQ(bpf_LoadBreakPoint(::testing::TempDir().c_str(), 0), nullptr);  // a directory
}

TEST(BpfFile, GarbageLoadsWithoutOverrun) {
  Record rec(fixture("garbage.bin"));
  ASSERT_NE(rec.r, nullptr);
  // A binary point is two 4-byte floats, so 333 bytes give 41 points (328 bytes) and the 5 bytes
  // left over are dropped.
  EXPECT_EQ(rec.r->count, 333 / 8);
  EXPECT_GE(rec.r->capacity, rec.r->count);
}

// Calls the reader directly on a fresh record to watch its capacity, which loading by name would
// hide.
TEST(BpfFile, ArraysGrowByDoubling) {
  BreakPoint* r = bpf_NewBreakPoint();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->capacity, 10);
  EXPECT_EQ(r->count, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r->x[i], 0.f);
  std::FILE* f = std::fopen(fixture("points25.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  // The result is the number of points read. Storing 25 points takes two doublings, 10 to 20 to
  // 40. bpf_AddBreakPoint grows a full record differently, by a fixed 256.
  EXPECT_EQ(bpf_ReadBreakPoint(f, r, eBPF_Text, 0), 25);
  std::fclose(f);
  EXPECT_EQ(r->capacity, 40);
  EXPECT_EQ(r->x[24], 24.f);
  EXPECT_EQ(r->y[24], 48.f);
  bpf_FreeBreakPoint(r);
}

TEST(BpfFile, ReadFormatsWithoutReaderOrOutOfRange) {
  BreakPoint* r = bpf_NewBreakPoint();
  std::FILE* f = std::fopen(fixture("header_line.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  // The file and record are valid in these calls, so the result depends on the format alone: 0 for
  // the two container formats, which add no points, and -1 for a format that is unknown or outside
  // the enumeration.
  EXPECT_EQ(bpf_ReadBreakPoint(f, r, eBPF_Container, 0), 0);
  EXPECT_EQ(bpf_ReadBreakPoint(f, r, eBPF_ContainerAlt, 0), 0);
  EXPECT_EQ(bpf_ReadBreakPoint(f, r, eBPF_Unknown, 0), -1);
  EXPECT_EQ(bpf_ReadBreakPoint(f, r, static_cast<BPFFormat>(-3), 0), -1);
  std::fclose(f);
  bpf_FreeBreakPoint(r);
  // Freeing null must do nothing; the Record helper relies on it after a failed load.
  bpf_FreeBreakPoint(nullptr);
}

TEST(BpfFile, DashReadsStandardInputAsText) {
  // No file named "-" exists here; the points come from standard input.
  ASSERT_NE(std::freopen(fixture("header_line.txt").c_str(), "r", stdin), nullptr);
  // The stream was redirected for the whole process, so standard input stays on this fixture after
  // the test ends.
  Record rec("-");
  ASSERT_NE(rec.r, nullptr);
  EXPECT_EQ(points(rec.r), (Points{{0, 1}, {1, 2}}));
}

TEST(BpfFile, ConstantsAndFileNames) {
  // Text that is a number in full becomes a constant: one point at x = 0 holding the value, in
  // arrays of exactly one element instead of the usual 10.
  BreakPoint* c = bpf_LoadBreakPointOrConst("3.5", 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(points(c), (Points{{0, 3.5f}}));
  EXPECT_EQ(c->capacity, 1);
  bpf_FreeBreakPoint(c);
  // Anything after the number, or no number at all, is a file name.
  EXPECT_EQ(bpf_LoadBreakPointOrConst("3.5x", 0), nullptr);
  EXPECT_EQ(bpf_LoadBreakPointOrConst("", 0), nullptr);
  EXPECT_EQ(bpf_LoadBreakPointOrConst(nullptr, 0), nullptr);
  // Text that is not a number goes on to the ordinary loader, so the caller gets the same kind of
  // record and must free it in the same way.
  BreakPoint* f = bpf_LoadBreakPointOrConst(fixture("header_line.txt").c_str(), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(points(f), (Points{{0, 1}, {1, 2}}));
  bpf_FreeBreakPoint(f);
}

TEST(BpfFile, OpeningByNameModeAndFormat) {
  struct Case {
    char const* name;
    int mode;
    BPFFormat format;
    std::FILE* expected;
  };
  // Mode 0 reads and modes 1 and 2 write. The name "-", a null name or an empty one selects the
  // standard stream for that direction. Modes outside 0 to 2, container formats and the unknown
  // format give null even for "-".
  Case const cases[] = {
      {"-", 0, eBPF_Text, stdin},     {nullptr, 1, eBPF_Binary, stdout}, {"", 2, eBPF_TextDetected, stdout},
      {"-", 3, eBPF_Text, nullptr},   {"-", -1, eBPF_Text, nullptr},     {"-", 0, eBPF_Container, nullptr},
      {"-", 1, eBPF_ContainerAlt, nullptr}, {"-", 0, eBPF_Unknown, nullptr},
  };
  for (Case const& c : cases) EXPECT_EQ(bpf_OpenFile(c.name, c.mode, c.format, nullptr), c.expected) << c.mode;
  // Opening for writing creates a file but not the directories above it.
  EXPECT_EQ(bpf_OpenFile((::testing::TempDir() + "no/such/dir/f.txt").c_str(), 1, eBPF_Text, nullptr), nullptr);

  std::string const path = ::testing::TempDir() + "bpf_open.txt";
  std::FILE* w = bpf_OpenFile(path.c_str(), 1, eBPF_Text, nullptr);
  ASSERT_NE(w, nullptr);
  std::fputs("1 2\n", w);
  EXPECT_TRUE(bpf_CloseFile(w, eBPF_Text));
  std::FILE* r = bpf_OpenFile(path.c_str(), 0, eBPF_TextDetected, nullptr);
  ASSERT_NE(r, nullptr);
  ::testing::internal::CaptureStderr();
  // The format decides how a file is closed, so an unknown one is refused with a message that has
  // no line end. The stream must stay open here, because the next close uses it again.
  EXPECT_FALSE(bpf_CloseFile(r, eBPF_Unknown));  // left open
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unknown BPFFormat");
  EXPECT_TRUE(bpf_CloseFile(r, eBPF_TextDetected));
  // Closing a standard stream reports success without closing it; otherwise the print that follows
  // would fail.
  EXPECT_TRUE(bpf_CloseFile(stdout, eBPF_Text));
  EXPECT_NE(std::fprintf(stdout, "%s", ""), -1);  // standard streams stay open
  std::remove(path.c_str());
}

TEST(BpfFile, SavedRecordsReadBackInBothLayouts) {
  BreakPoint* r = bpf_NewBreakPoint();
  ASSERT_NE(r, nullptr);
  // Chosen to survive both layouts: a negative value, a fraction and a small number that six
  // decimals still hold.
  Points const p = {{0, 1.5f}, {0.25f, -2}, {3, 1e-3f}};
  for (auto const& xy : p) ASSERT_TRUE(bpf_AddBreakPoint(r, xy.first, xy.second));
  std::string const text = ::testing::TempDir() + "bpf_saved.txt", binary = ::testing::TempDir() + "bpf_saved.bin";

  ASSERT_TRUE(bpf_SaveBreakPoint(text.c_str(), r, eBPF_Text));
  std::FILE* f = std::fopen(text.c_str(), "r");
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  // The text layout is x, a tab, y and a line end, with six decimals each.
  EXPECT_STREQ(line, "0.000000\t1.500000\n");
  Record fromText(text);
  ASSERT_NE(fromText.r, nullptr);
  EXPECT_EQ(points(fromText.r), p);  // six decimals hold these values exactly

  ASSERT_TRUE(bpf_SaveBreakPoint(binary.c_str(), r, eBPF_Binary));
  f = std::fopen(binary.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), 24);  // three float pairs, no header
  std::fclose(f);
  // Loading takes no format argument, so the reader has to recognise the headerless binary layout
  // from its bytes.
  Record fromBinary(binary);
  ASSERT_NE(fromBinary.r, nullptr);
  EXPECT_EQ(points(fromBinary.r), p);

  std::string const none = ::testing::TempDir() + "bpf_container";
  // These formats must be refused before the file is opened, or an empty file would be left
  // behind; the fopen below checks that none exists.
  EXPECT_FALSE(bpf_SaveBreakPoint(none.c_str(), r, eBPF_Container));
  EXPECT_FALSE(bpf_SaveBreakPoint(none.c_str(), r, eBPF_ContainerAlt));
  EXPECT_FALSE(bpf_SaveBreakPoint(none.c_str(), r, eBPF_Unknown));
  EXPECT_EQ(std::fopen(none.c_str(), "r"), nullptr);  // nothing created
  EXPECT_FALSE(bpf_SaveBreakPoint(text.c_str(), nullptr, eBPF_Text));
  // A write that fails is reported, not hidden.
  EXPECT_FALSE(bpf_SaveBreakPoint("/dev/full", r, eBPF_Text));

  ::testing::internal::CaptureStdout();
  // The name "-" sends the same text to standard output, which also lets all three rows be
  // compared.
  EXPECT_TRUE(bpf_SaveBreakPoint("-", r, eBPF_Text));
  std::string const out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "0.000000\t1.500000\n0.250000\t-2.000000\n3.000000\t0.001000\n");
  EXPECT_GE(std::fputs("", stdout), 0);  // still open
  std::remove(text.c_str());
  std::remove(binary.c_str());
  bpf_FreeBreakPoint(r);
}

TEST(BpfFile, VersionAndContainerEntryPoints) {
  std::string const v = bpf_get_version();
  // With start position 0, rfind is a prefix test. The text between prefix and ending varies with
  // the build and is left unchecked.
  EXPECT_EQ(v.rfind("bpf library version 1.1  Compiled ", 0), 0u) << v;
  EXPECT_EQ(v.substr(v.size() - 23), " by unknown Unix user.\n") << v;
  // The container entry points open nothing and return null. The calls below have no result to
  // check; they only have to return, the close even when given null.
  EXPECT_EQ(bpf_SdifOpenRead("x", false, nullptr, eBPF_Container), nullptr);
  EXPECT_EQ(bpf_SdifOpenWrite("x", false, nullptr, eBPF_Container, nullptr), nullptr);
  bpf_SdifClose(nullptr);
  bpf_SdifInit();
  bpf_SdifDeInit();
  bpf_SdifPrintVersion();
}
