// The f0 tool's command line: one option with its glued value per argument into the configuration, and the usage
// text; errors are printed and given back as a status, never by ending the process.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "belvof0/f0tool.h"

namespace BelvoF0 {

namespace {

// f0usage puts a tab before each entry and a newline after it, so the entries that carry their own
// \n only add blank lines around the headings.
constexpr char const* kUsage[] = {
    "usage: f0  -[hdvo[io]f[emMd]tiNbes[pnmh]njlFUpPL]\n",
    "-h  affiche ce menu ",
    "-d  debug ",
    "-v  verbose ",
    "\nparam necessaires:\n",
    "-fe frequence d'echantillonnage",
    "-t  nombre de bins utilise pour la fft, doit etre =(taille fft)/2 ou (taille fft/2)+1 ",
    "-i  nombre de points de signal entre 2 fft",
    "-N  nombre de points de la fenetre d'analyse",
    "\nparametres facultatifs:\n",
    "-oi  nom du fichier de FFT; si ce parametre est omis,",
    "    les FFT sont lues sur l'entree standard",
    "-oo  nom du fichier de resultat; si ce parametre est omis,",
    "    les resultats sont ecrits sur la sortie standard",
    "-fm frequence fondamentale minimum detectable (def. 50)",
    "-fvm fichier de frequences fondamentales minimum detectables",
    "-fM frequence fondamentale maximum detectable (def. 200)",
    "-fvM fichier de frequences fondamentales maximum detectables",
    "-F  frequence maximum de prise en compte des pics (def. fe/2)",
    "-fd lorsque le spectre est nul, la valeur (indeterminee)",
    "    de f0 est positionnee a la valeur indiquee par fd (def. 0.",
    "-b  numero de la premiere fft prise en compte (def. 1)",
    "-e  numero de la derniere fft prise en compte (def. derniere)",
    "-sn seuil global (en dB) sur le spectre (def. 50)",
    "-j  subdivision des bandes de l'histogramme (def. 2)",
    "-l  pourcentage de f0 pour la loi de probabilite (delta f0)",
    "    (def. et valeur max. 0.4)",
    "-P  Affiche les temps en commencant comme pour un phase vocoder",
    "-L  Sort les resultats en version longue",
    "-S  SDIF output of long or short f0 results",
    "-H  output whole histogram instead of max value",
};

// Reads the leading number and ignores what follows: "2.5x" gives 2.5, and text without a number
// gives 0, with no error reported. A caller that can't accept 0 has to test the result.
float lire_float(char const* s) { return static_cast<float>(std::atof(s)); }

// Bounded copy into a 512-character name field; a name that does not fit is refused.
template <std::size_t N>
bool copier_nom(char (&field)[N], char const* name, char const* option) {
  // N is deduced from the array itself, so the limit follows the field's declared size.
  std::size_t const len = std::strlen(name);
  // The comparison includes equality because the terminator needs a place too: a 512-character
  // field takes names of up to 511. A refused name leaves the field as it was.
  if (len >= N) {
    std::fprintf(stderr, "erreur: nom de fichier trop long pour -%s (%zu caracteres, %zu au plus)\n", option, len,
                 N - 1);
    return false;
  }
  // The extra byte copies the terminator along with the name.
  std::memcpy(field, name, len + 1);
  return true;
}

// Prints the letters already matched and the one that was not, then gives -1 so that callers can
// return it directly: "-fx" arrives as prefix "f" and character 'x'.
int mauvais(char const* prefix, char c) {
  std::fprintf(stderr, "erreur: mauvais argument -%s%c\n", prefix, c);
  return -1;
}

// One argument (after its '-'); gives 0, 1 (usage shown) or -1.
int lire_option(F0Config& c, char const* a) {
  // The value starts right after the option letters: for "-fe44100", a is "fe44100" and the number
  // is read from a + 2. Simple switches look at the first letter only, so "-debug" acts as "-d".
  // An argument cut short, such as "-f", meets its terminator at the next letter and ends in a
  // default case, so nothing is read past the string.
  switch (a[0]) {
    case 'h': f0usage(); return 1;
    case 'd': c.debug = 1; return 0;
    case 'v': c.verbose = 1; return 0;
    case 't':
      // Text without a number reads as 0 and is therefore refused below along with negative
      // counts.
      c.nb_pts_fft = std::atoi(a + 1);
      if (c.nb_pts_fft < 1) {  // a spectrum of no bins would be read without end
        std::fprintf(stderr, "erreur: -t%s: le nombre de bins doit etre au moins 1\n", a + 1);
        return -1;
      }
      return 0;
    case 'i': c.intervalle_fft = std::atoi(a + 1); return 0;
    case 'N': c.nb_pts_fenetre = std::atoi(a + 1); return 0;
    case 'F': c.freq_maximum = lire_float(a + 1); return 0;
    case 'b': c.debut = std::atoi(a + 1); return 0;
    case 'e': c.fin = std::atoi(a + 1); return 0;
    case 'n': c.nb_pts_moyenne = std::atoi(a + 1); return 0;
    case 'j': c.subdivision = lire_float(a + 1); return 0;
    case 'l': c.delta_f0 = lire_float(a + 1); return 0;
    case 'p': c.resultats_p = 1; return 0;
    case 'P': c.temps_vocodeur = 1; return 0;
    case 'L': c.version_longue = 1; return 0;
    case 'S': c.sortie_sdif = 1; return 0;
    case 'H': c.histo_complet = 1; return 0;
    case 'U': c.histo_non_pondere = 1; return 0;
    case 'o':
      if (a[1] == 'i') {
        // The standard-input flag is cleared only once the name has been stored, so a refused name
        // does not switch the source. The output option below follows the same order.
        if (!copier_nom(c.nom_fichier_fft, a + 2, "oi")) return -1;
        c.entreestd = 0;
        return 0;
      }
      if (a[1] == 'o') {
        if (!copier_nom(c.nom_fichier_resultat, a + 2, "oo")) return -1;
        c.sortiestd = 0;
        return 0;
      }
      return mauvais("o", a[1]);
    case 'f':
      switch (a[1]) {
        case 'e':
          c.freq_ech = lire_float(a + 2);
          // Written as a negated comparison so that NaN, which atof accepts as text, is refused
          // too; a plain "<= 0" would let it through. The second test catches infinity.
          if (!(c.freq_ech > 0) || !std::isfinite(c.freq_ech)) {  // the frame times divide by it
            std::fprintf(stderr, "erreur: -fe%s: la frequence d'echantillonnage doit etre positive\n", a + 2);
            return -1;
          }
          return 0;
        case 'm': c.f0_minimum = lire_float(a + 2); return 0;
        case 'M': c.f0_maximum = lire_float(a + 2); return 0;
        case 'd': c.f0_spectre_nul = lire_float(a + 2); return 0;
        case 'v':
          // Three letters are used up here, so the name starts at a + 3. The notice goes to stderr
          // because the results may be going to standard output.
          if (a[2] == 'm') {
            if (!copier_nom(c.nom_fichier_f0_min, a + 3, "fvm")) return -1;
            c.f0_min_variable = 1;
            std::fprintf(stderr, "variable f0 min\n");
            return 0;
          }
          if (a[2] == 'M') {
            if (!copier_nom(c.nom_fichier_f0_max, a + 3, "fvM")) return -1;
            c.f0_max_variable = 1;
            std::fprintf(stderr, "variable f0 max\n");
            return 0;
          }
          return mauvais("fv", a[2]);
        default: return mauvais("f", a[1]);
      }
    case 's':
      switch (a[1]) {
        case 'n':
          // The same dB conversion as F0::setAmpThreshParam, so the two must stay in step: -sn40
          // stores 100 and -sn50 about 316.2.
          c.seuil_normalisation_inv = static_cast<float>(std::exp(std::atof(a + 2) * 2.302585092994 / 20));
          return 0;
        // The sign is reversed on storing: -sm30 puts -30 in the field.
        case 'm': c.seuil_moyenne = -lire_float(a + 2); return 0;
        case 'h': c.seuil_harmo = lire_float(a + 2); return 0;
        // Still accepted with status 0, so a command line that carries it gets the notice and goes
        // on to its next argument.
        case 'p':
          std::fprintf(stderr,
                       "attention parameter -p did never do anything and has been removed to reduce confusion\n");
          return 0;
        default: return mauvais("s", a[1]);
      }
    default: return mauvais("", a[0]);
  }
}

}  // namespace

// Writes to stderr, which keeps the help out of results sent to standard output. The \f and \a are
// a form feed and the terminal bell.
void f0usage() {
  std::fprintf(stderr, "\f%s\n\a", "f0");
  for (char const* line : kUsage) std::fprintf(stderr, "\t%s\n", line);
  std::fprintf(stderr, "\n");
}

// Gives 0 when every argument was taken, 1 when the usage was shown on request or for want of
// arguments, and -1 on an error. Arguments apply in order and a later one overrides an earlier
// one: "-fm60 -fm80" leaves 80.
int lecture_ligne_commande(F0Config& config, int argc, char const* const* argv) {
  if (argc < 2) {
    f0usage();
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    char const* a = argv[i];
    if (!a || a[0] != '-') {  // not an option: the usage, and the run is refused
      f0usage();
      return -1;
    }
    int const status = lire_option(config, a + 1);
    // The first nonzero status ends the reading: later arguments are not looked at, while the
    // settings made by earlier ones stay in the configuration.
    if (status != 0) return status;
  }
  return 0;
}

// Fills the shared gF0Config, so settings left by an earlier call remain unless the new arguments
// replace them.
int lecture_ligne_commande(int argc, char const* const* argv) { return lecture_ligne_commande(gF0Config, argc, argv); }

}  // namespace BelvoF0
