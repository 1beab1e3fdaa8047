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

Points points(BreakPoint const* r) {
  Points p;
  for (int i = 0; i < bpf_GetBreakPointNb(r); ++i) p.emplace_back(bpf_GetBreakPointVectX(r)[i], bpf_GetBreakPointVectY(r)[i]);
  return p;
}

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
    BPFFormat f = eBPF_Text;
    EXPECT_EQ(bpf_CheckFileType(fixture(c.file).c_str(), &f), c.ok) << c.file;
    EXPECT_EQ(f, c.format) << c.file;
  }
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
  EXPECT_EQ(rec.r->count, 333 / 8);
  EXPECT_GE(rec.r->capacity, rec.r->count);
}

TEST(BpfFile, ArraysGrowByDoubling) {
  BreakPoint* r = bpf_NewBreakPoint();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->capacity, 10);
  EXPECT_EQ(r->count, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r->x[i], 0.f);
  std::FILE* f = std::fopen(fixture("points25.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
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
  EXPECT_EQ(bpf_ReadBreakPoint(f, r, eBPF_Container, 0), 0);
  EXPECT_EQ(bpf_ReadBreakPoint(f, r, eBPF_ContainerAlt, 0), 0);
  EXPECT_EQ(bpf_ReadBreakPoint(f, r, eBPF_Unknown, 0), -1);
  EXPECT_EQ(bpf_ReadBreakPoint(f, r, static_cast<BPFFormat>(-3), 0), -1);
  std::fclose(f);
  bpf_FreeBreakPoint(r);
  bpf_FreeBreakPoint(nullptr);
}

TEST(BpfFile, DashReadsStandardInputAsText) {
  // No file named "-" exists here; the points come from standard input.
  ASSERT_NE(std::freopen(fixture("header_line.txt").c_str(), "r", stdin), nullptr);
  Record rec("-");
  ASSERT_NE(rec.r, nullptr);
  EXPECT_EQ(points(rec.r), (Points{{0, 1}, {1, 2}}));
}
