// The f0 analysis and the f0 tool on the inputs that used to go wrong: exact silence after a
// tone or between voiced stretches reported as silence wherever it falls, and the tool's
// command line refusing spectra without bins and sample rates that are not positive, its read
// loop ending; every case in bounded time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../../test_support/CaseWatchdog.h"
#include "F0Engine.h"
#include "belvof0/f0tool.h"

using namespace f0test;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

// A case that hangs (a read loop without end) fails by itself, naming the case.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kCaseSeconds = 120;
#else
constexpr unsigned kCaseSeconds = 30;
#endif

// `x` with stretches of exact silence at [begin, end) seconds: every record of a frame whose
// window lies wholly inside one is (0, 0, 0, 0), and there are such frames; a record inside
// the sound, away from the silences, has an f0.
void expectSilencesReported(Settings const& s, std::vector<float> x,
                            std::vector<std::pair<double, double>> const& silences) {
  for (auto const& g : silences)
    for (size_t i = static_cast<size_t>(g.first * s.sr); i < static_cast<size_t>(g.second * s.sr) && i < x.size(); ++i)
      x[i] = 0.0f;
  std::vector<F0Info> const r = analyseSound(s, x);
  double const half = s.window / 2.0 / s.sr;
  int silent = 0, voiced = 0;
  for (F0Info const& i : r) {
    bool inside = false, near = false;
    for (auto const& g : silences) {
      inside = inside || (i.time - half >= g.first && i.time + half <= g.second);
      near = near || (i.time + half > g.first && i.time - half < g.second);
    }
    if (inside) {
      ++silent;
      for (int k = 0; k < 4; ++k) EXPECT_EQ(i.values[k], 0.0f) << "value " << k << " at " << i.time << " s";
    } else if (!near && i.time - half >= 0 && i.time + half <= x.size() / s.sr) {
      voiced += i.values[0] > 0;
    }
  }
  EXPECT_GT(silent, 3);
  EXPECT_GT(voiced, 3);
}

struct Parsed {
  int status;
  std::string err;
};
Parsed commandLine(BelvoF0::F0Config& c, std::vector<char const*> args) {
  args.insert(args.begin(), "f0");
  testing::internal::CaptureStderr();
  int const s = BelvoF0::lecture_ligne_commande(c, static_cast<int>(args.size()), args.data());
  return {s, testing::internal::GetCapturedStderr()};
}

// The refusal of `arg`, with its message, and the configuration's value left for the read.
void expectRefused(char const* arg, char const* message) {
  BelvoF0::F0Config c;
  Parsed const p = commandLine(c, {"-fe44100", "-t1024", arg});
  EXPECT_EQ(p.status, -1);
  EXPECT_EQ(p.err, message);
}

// A spectrum file read with `bins` bins a spectrum: the read loop ends, at once for no bins.
void expectReadLoopEnds(int bins, int spectra) {
  std::string const path = testing::TempDir() + "f0_bad_input.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::vector<float> const v(64, 1.0f);
  std::fwrite(v.data(), sizeof(float), v.size(), f);
  std::fclose(f);
  BelvoF0::F0Config c;
  c.nb_pts_fft = bins;
  std::vector<BelvoF0::struct_fft> s(64);
  c.fichier_fft = BelvoF0::F0Config::ouverture_fichier_binaire(path.c_str(), "r");
  ASSERT_NE(c.fichier_fft, nullptr);
  int read = 0;
  while (read < 1000 && c.lire_un_spectre(s.data())) ++read;  // the bound only catches a loop without end
  std::fclose(c.fichier_fft);
  EXPECT_EQ(read, spectra);
}

}  // namespace

TEST(F0BadInput, EveryCaseAnsweredInBoundedTime) {
  Settings plain;
  Settings rated;  // the settings the voice tests use, at 48 kHz with the rater
  rated.sr = 48000;
  rated.window = 1024;
  rated.fft = 2048;
  rated.options = "fm=60,fM=400,C";
  Settings two = plain;
  two.options = "n=2";
  struct Case {
    char const* name;
    std::function<void()> check;
  } const cases[] = {
      {"silence after a 220 Hz tone",
       [&] { expectSilencesReported(plain, harmonicTone(220, 10, plain.sr, 1.0), {{0.5, 1.0}}); }},
      {"silence after a 220 Hz tone, two candidates",
       [&] { expectSilencesReported(two, harmonicTone(220, 10, two.sr, 1.0), {{0.5, 1.0}}); }},
      {"silences between voiced stretches at 48 kHz",
       [&] {
         expectSilencesReported(rated, vibratoVowel(190, 5, 50, rated.sr, 1.2), {{0.3, 0.5}, {0.8, 0.95}});
       }},
      {"-t0", [] { expectRefused("-t0", "erreur: -t0: le nombre de bins doit etre au moins 1\n"); }},
      {"-t-5", [] { expectRefused("-t-5", "erreur: -t-5: le nombre de bins doit etre au moins 1\n"); }},
      {"-fe0", [] { expectRefused("-fe0", "erreur: -fe0: la frequence d'echantillonnage doit etre positive\n"); }},
      {"-fe-44100",
       [] { expectRefused("-fe-44100", "erreur: -fe-44100: la frequence d'echantillonnage doit etre positive\n"); }},
      {"-fenan",
       [] { expectRefused("-fenan", "erreur: -fenan: la frequence d'echantillonnage doit etre positive\n"); }},
      {"reading with no bins", [] { expectReadLoopEnds(0, 0); }},
      {"reading with -5 bins", [] { expectReadLoopEnds(-5, 0); }},
      {"reading with 16 bins", [] { expectReadLoopEnds(16, 4); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    qln_test::CaseWatchdog const dog(c.name, kCaseSeconds);
    c.check();
  }
}
