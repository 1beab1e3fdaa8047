// Fuzz target: spectrum files of the f0 tool (the input after two set-up bytes), read spectrum by
// spectrum after a skip, each spectrum read handed to the estimator. Nothing may crash, a spectrum
// is read exactly when the file still holds all of it as finite magnitudes, and it holds those values.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "belvof0/f0config.h"
#include "fuzz_support.h"

using qln_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size < 2) return 0;
  BelvoF0::F0Config c;
  c.nb_pts_fft = 8 * (1 + data[0] % 32);  // 8 .. 256 values a spectrum
  c.use_histo = data[1] & 1;
  c.use_peak_salience = (data[1] >> 1) & 1;
  c.resultats_p = (data[1] >> 2) & 1;
  int const skip = (data[1] >> 3) % 4;
  c.complete_initialisations();
  c.f0_alloc();
  std::vector<BelvoF0::struct_fft> spectrum;
  c.allocation_memoire_fft(spectrum);

  qln_fuzz::InputFile file("f0_spectra", data + 2, size - 2);
  c.fichier_fft = BelvoF0::F0Config::ouverture_fichier_binaire(file.path(), "r");
  require(c.fichier_fft != nullptr, "spectrum file not opened");
  c.sauter_n_spectres(skip);

  size_t const n = static_cast<size_t>(c.nb_pts_fft), floats = (size - 2) / sizeof(float);
  size_t at = std::min(floats, skip * n);
  int spectra = 0;
  while (spectra < 8 && c.lire_un_spectre(spectrum.data())) {
    require(at + n <= floats, "a spectrum read past the end of the file");
    for (size_t k = 0; k < n; ++k)
      require(std::memcmp(&spectrum[k].mag, data + 2 + (at + k) * sizeof(float), sizeof(float)) == 0,
              "a value other than the file's");
    at += n;
    BelvoF0::struct_resultats ri[3][5], rp[3][5];
    c.f0_sur_un_spectre(0.01 * spectra, spectrum.data(), ri, rp);
    ++spectra;
  }
  bool const refused = [&] {
    for (size_t k = 0; at + k < floats && k < n; ++k) {
      float v;
      std::memcpy(&v, data + 2 + (at + k) * sizeof(float), sizeof v);
      if (!(v >= 0) || !std::isfinite(v)) return true;
    }
    return false;
  }();
  require(spectra == 8 || at + n > floats || refused, "a whole spectrum left unread");
  std::fclose(c.fichier_fft);
  c.fichier_fft = nullptr;
  return 0;
}
