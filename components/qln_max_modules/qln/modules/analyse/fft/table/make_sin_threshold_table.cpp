// Build tool: simulates the sinusoid thresholds for the settings hosts start with and writes
// them out as a C++ table, so a first set-up at those settings need not simulate.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "libfft/SWindow.h"
#include "qln/modules/analyse/fft/sin_threshold_simulation.h"

using namespace qln_2_99_139;

namespace {

// What an analysis at the player's and the C interface's default window sizes simulates with
// the default window, FFT oversampling, bands and error level, and either spectrum code.
struct Setting {
  // A band spans W + 1 bins and successive bands start advance bins apart; a negative fade asks
  // for no fade zone.
  char const* window;
  int L, N, W, advance;
  float errLevel, fade;
};

// With W 30 and advance 15 the bands overlap by half: from a start at bin s they cover s to s +
// 30, then s + 15 to s + 45.
Setting const kSettings[] = {
    {"hanning", 1024, 1024, 30, 15, 0.1f, -1.0f},
    {"hanning", 2048, 2048, 30, 15, 0.1f, -1.0f},
    {"hanning", 4096, 4096, 30, 15, 0.1f, -1.0f},
};
// The lookup compares the generator state too, so an entry is found only by an analysis whose
// generator stands at exactly this value.
constexpr std::uint64_t kSeed = 0x1330E;

// Hexadecimal floats carry the exact value, so the compiled window samples still compare equal in
// the lookup, which allows no tolerance.
void floats(FILE* f, char const* name, std::vector<float> const& v) {
  std::fprintf(f, "float const %s[] = {", name);
  for (size_t i = 0; i < v.size(); ++i)
    std::fprintf(f, "%s%af", i == 0 ? "\n    " : i % 6 ? ", " : ",\n    ", static_cast<double>(v[i]));
  std::fprintf(f, "};\n");
}

void ints(FILE* f, char const* name, std::vector<int> const& v) {
  std::fprintf(f, "int const %s[] = {", name);
  for (size_t i = 0; i < v.size(); ++i) std::fprintf(f, "%s%d", i == 0 ? "\n    " : i % 12 ? ", " : ",\n    ", v[i]);
  std::fprintf(f, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  // Output goes to a temporary name and is renamed only at the end, so a failed run leaves no
  // half-written table under the requested name.
  std::string const tmp = std::string(argv[1]) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) {
    std::perror(tmp.c_str());
    return 1;
  }
  std::fprintf(f,
               "// Generated at build time by make_sin_threshold_table: the sinusoid-threshold simulation's\n"
               "// outcomes for the settings hosts start with.\n"
               "#include \"qln/modules/analyse/fft/sin_threshold_table.h\"\n\n"
               "QLN_BEGIN_NAMESPACE\n\nnamespace {\n\n");
  // Table rows are gathered here while the arrays go straight to the file, because the arrays must
  // be defined before the table that names them.
  std::string entries;
  int n = 0;
  try {
    for (size_t s = 0; s < sizeof kSettings / sizeof *kSettings; ++s) {
      Setting const& set = kSettings[s];
      SWindow window;
      window.init(set.window, set.L, 0.0f);
      // The same minimum as in Fft::adaptSinThresholds; a different length here would make the
      // lookup miss.
      int const Lw = std::min({set.L, window.size(), set.N});
      std::vector<float> samples(window.window().data(), window.window().data() + Lw);
      std::string const w = "kWindow" + std::to_string(s);
      floats(f, w.c_str(), samples);
      // The flag is part of the lookup key, so each window gets two entries, which share its one
      // sample array.
      for (bool vector : {true, false}) {
        // Each run starts again from kSeed, as a fresh analysis would, rather than from where the
        // previous run left the generator.
        SinThresholdInputs const in{samples, set.N, set.W, set.advance, set.errLevel, set.fade, vector, kSeed};
        SinThresholdOutcome out;
        simulateSinThresholds(in, out);
        // Numbered by entry, not by setting: the second setting's two runs make kEdges2 and
        // kEdges3.
        std::string const e = "kEdges" + std::to_string(n), p = "kProb" + std::to_string(n),
                          h = "kHist" + std::to_string(n);
        floats(f, e.c_str(), out.edges);
        floats(f, p.c_str(), out.prob);
        ints(f, h.c_str(), out.hist);
        Globals::SinClassThresholds const& t = out.thresholds;
        char line[1024];
        // The values fill BuiltInSinThresholds by position, so their order must follow its fields,
        // with the four thresholds in an inner brace.
        std::snprintf(line, sizeof line,
                      "    {%s, %d, %d, %d, %d, %af, %af, %s, UINT64_C(0x%" PRIx64 "), %s, %d, %s, %d, %s, %d,\n"
                      "     {%af, %af, %af, %af}, UINT64_C(0x%" PRIx64 ")},\n",
                      w.c_str(), Lw, set.N, set.W, set.advance, static_cast<double>(set.errLevel),
                      static_cast<double>(set.fade), vector ? "true" : "false", kSeed, e.c_str(),
                      static_cast<int>(out.edges.size()), p.c_str(), static_cast<int>(out.prob.size()), h.c_str(),
                      static_cast<int>(out.hist.size()), static_cast<double>(t.mSinErrLevel),
                      static_cast<double>(t.mSinNBDThresh), static_cast<double>(t.mSinNBDFade),
                      static_cast<double>(t.mNoiseRatioThresh), out.rngState);
        entries += line;
        ++n;
      }
    }
  } catch (std::exception const& e) {
    std::fprintf(stderr, "make_sin_threshold_table: %s\n", e.what());
    std::fclose(f);
    return 1;
  }
  // The arrays stay in the unnamed namespace, but the table is defined outside it, where the
  // header's extern declaration gives the const objects external linkage.
  std::fprintf(f, "\n}  // namespace\n\nBuiltInSinThresholds const kBuiltInSinThresholds[] = {\n%s};\n", entries.c_str());
  std::fprintf(f, "int const kBuiltInSinThresholdCount = %d;\n\nQLN_END_NAMESPACE\n", n);
  // Buffered writes may fail only on closing, so the rename runs only after fclose succeeds.
  if (std::fclose(f) != 0 || std::rename(tmp.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
