// The f0 tool's C-style entry points on the global configuration, the choice of the result row
// and the identification texts of the estimator's units.
#include "belvof0/f0tool.h"

namespace BelvoF0 {

void initialisation_parametres() { gF0Config.resetParams(); }
void complete_initialisations() { gF0Config.complete_initialisations(); }
void f0_alloc() { gF0Config.f0_alloc(); }
void f0_desalloc() { gF0Config.f0_desalloc(); }

void f0_sur_un_spectre(double time, struct_fft* spectrum, struct_resultats (*res_i)[5], struct_resultats (*res_p)[5]) {
  gF0Config.f0_sur_un_spectre(time, spectrum, res_i, res_p);
}

F0Config* get_param_p() { return gF0Config.get_param_p(); }
int* get_flag_p() { return gF0Config.get_flag_p(); }
void test_init_param() { gF0Config.test_init_param(); }

int max_result(struct_resultats const (*res)[5], int n) {
  int best = 0;
  for (int row = 1; row < n; ++row)
    if (res[row][0].score > res[best][0].score) best = row;
  return best;
}

char const* version_f0subroutine() { return "f0subroutine 2.1 2026/12/19"; }
char const* version_f0heuris() { return "f0heuris 2.1 2026/12/19"; }
char const* version_f0histo() { return "f0histo 2.1 2026/12/19"; }

}  // namespace BelvoF0
