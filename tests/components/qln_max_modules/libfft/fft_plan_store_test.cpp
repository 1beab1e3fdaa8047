// The per-user store of measured plans, seen from the processes that use it: each case runs
// its processes as children of a test that itself never measures.
#include <dirent.h>
#include <fcntl.h>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_store.h"
#include "libfft/fft_transforms.h"

using namespace qln_2_99_139;

namespace {

// Child exit codes.
enum { kOk = 0, kTransformFailed = 2, kWrongTransform = 3, kNotStored = 4, kStoredWhenNothingWas = 5 };

// A new directory, removed with everything in it at the end of the test.
class TempHome {
 public:
  TempHome() {
    std::string t = ::testing::TempDir() + "qln_plan_store_XXXXXX";
    if (mkdtemp(&t[0])) mPath = t;
  }
  ~TempHome() {
    if (!mPath.empty()) std::system(("rm -rf '" + mPath + "'").c_str());
  }
  std::string const& path() const { return mPath; }

 private:
  std::string mPath;
};

std::string readFile(std::string const& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> filesIn(std::string const& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

struct ChildResult {
  int code = -1;
  std::string errors;  // what the child wrote to its error stream
};

// Starts `body` in a child with the store under `cacheHome`, measuring; returns its pid.
pid_t startChild(std::string const& cacheHome, std::string const& errorsFile, std::function<int()> const& body) {
  pid_t const pid = fork();
  if (pid != 0) return pid;
  int const fd = open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) dup2(fd, 2);
  setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
  lf_set_plan_rigor(lf_PlanMeasure);
  _exit(body());
}

ChildResult waitChild(pid_t pid, std::string const& errorsFile) {
  ChildResult r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.errors = readFile(errorsFile);
  return r;
}

ChildResult inChild(std::string const& cacheHome, std::function<int()> const& body) {
  std::string const errors = cacheHome + "/child-errors";
  return waitChild(startChild(cacheHome, errors, body), errors);
}

// A measured real transform of size n through the lists, checked on a cosine of bin 3.
int measuredTransform(int n) {
  std::vector<float> x(static_cast<size_t>(n)), X(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(std::cos(2 * M_PI * 3 * i / n));
  if (!libfft::realfft(x.data(), X.data(), n, 1, nullptr)) return kTransformFailed;
  // bin 3 holds n/2 in its real part; float rounding over log2(n) stages stays below 1e-3 n
  for (int k = 1; k < n / 2; ++k) {
    float const expected = k == 3 ? 0.5f * static_cast<float>(n) : 0.0f;
    if (std::fabs(X[2 * k] - expected) > 1e-3f * static_cast<float>(n) || std::fabs(X[2 * k + 1]) > 1e-3f * n)
      return kWrongTransform;
  }
  return kOk;
}

// Whether FFTW can make the forward plan of a real float transform of size n from wisdom
// alone, that is without measuring.
bool knownWithoutMeasuring(int n) {
  auto* a = fftwf_alloc_complex(static_cast<size_t>(n));
  auto* b = fftwf_alloc_complex(static_cast<size_t>(n));
  fftwf_plan p = fftwf_plan_dft_1d(n / 2, a, b, FFTW_FORWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY);
  bool const known = p != nullptr;
  if (p) fftwf_destroy_plan(p);
  fftwf_free(a);
  fftwf_free(b);
  return known;
}

// Loads the store (through a measured transform of another size), then asks for size n.
int findsWithoutMeasuring(int n, bool expected) {
  if (int const r = measuredTransform(8)) return r;
  if (knownWithoutMeasuring(n) == expected) return kOk;
  return expected ? kNotStored : kStoredWhenNothingWas;
}

std::string storeIn(std::string const& home) { return home + "/quillon/fftw-float.wisdom"; }

}  // namespace

TEST(PlanStore, ASizeMeasuredByOneProcessIsNotMeasuredByTheNext) {
  TempHome const h, e;
  std::string const &home = h.path(), &empty = e.path();
  ASSERT_FALSE(home.empty() || empty.empty());
  ASSERT_EQ(inChild(home, [] { return measuredTransform(256); }).code, kOk);
  EXPECT_FALSE(readFile(storeIn(home)).empty());
  EXPECT_EQ(filesIn(home + "/quillon"), std::vector<std::string>{"fftw-float.wisdom"}) << "a temporary file is left";

  EXPECT_EQ(inChild(home, [] { return findsWithoutMeasuring(256, true); }).code, kOk);
  // The same question without a store: FFTW would have to measure.
  EXPECT_EQ(inChild(empty, [] { return findsWithoutMeasuring(256, false); }).code, kOk);
}

// A store that FFTW cannot read, or wisdom of another FFTW build: the process warns, plans
// and transforms as without a store, and leaves a store the next process reads.
TEST(PlanStore, ABrokenOrForeignStoreIsIgnoredWithAWarningAndReplaced) {
  struct Case {
    char const* what;
    char const* text;
  };
  Case const cases[] = {
      {"not wisdom", "this is not FFTW's wisdom\n"},
      {"cut short", "(fftw-3.3.10 fftwf_wisdom #x1 #x2"},
      {"another build", "(fftw-3.3.10 fftwf_wisdom #x00000000 #x00000000 #x00000000 #x00000000\n)\n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome const h;
    std::string const& home = h.path();
    ASSERT_FALSE(home.empty());
    ASSERT_EQ(mkdir((home + "/quillon").c_str(), 0755), 0);
    std::ofstream(storeIn(home)) << c.text;
    ChildResult const r = inChild(home, [] { return measuredTransform(64); });
    EXPECT_EQ(r.code, kOk);
    EXPECT_NE(r.errors.find("is broken or was written by another FFTW build"), std::string::npos) << r.errors;
    EXPECT_EQ(inChild(home, [] { return findsWithoutMeasuring(64, true); }).code, kOk);
  }
}

// Processes that measure and store at the same moment leave one whole store behind.
TEST(PlanStore, ProcessesStoringAtOnceLeaveAStoreTheNextReads) {
  TempHome const h;
  std::string const& home = h.path();
  ASSERT_FALSE(home.empty());
  std::vector<std::pair<pid_t, std::string>> children;
  for (int first : {16, 32, 64}) {
    std::string const errors = home + "/errors-" + std::to_string(first);
    children.emplace_back(startChild(home, errors, [first] {
      for (int n = first; n <= 16 * first; n *= 2)
        if (int const r = measuredTransform(n)) return r;
      return static_cast<int>(kOk);
    }), errors);
  }
  for (auto const& [pid, errors] : children) EXPECT_EQ(waitChild(pid, errors).code, kOk);
  EXPECT_EQ(filesIn(home + "/quillon"), std::vector<std::string>{"fftw-float.wisdom"}) << "a temporary file is left";
  // Which sizes survive depends on the order of the renames; that the store reads does not.
  std::string const store = storeIn(home);
  ChildResult const r = inChild(home, [store] {
    FILE* f = std::fopen(store.c_str(), "r");
    int const read = f ? fftwf_import_wisdom_from_file(f) : 0;
    if (f) std::fclose(f);
    return read ? static_cast<int>(kOk) : static_cast<int>(kNotStored);
  });
  EXPECT_EQ(r.code, kOk);
}
