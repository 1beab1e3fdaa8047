// The stand-alone f0 tool's C-style functions: its command line, and the entry points working on
// the global configuration gF0Config.
#pragma once

#include "belvof0/f0config.h"

namespace BelvoF0 {

// Reads every argument (argv[0] is the tool's name) into the configuration. Gives 0 to go on,
// 1 after printing the usage ("-h" or no argument), -1 after printing what is wrong.
int lecture_ligne_commande(F0Config& config, int argc, char const* const* argv);
int lecture_ligne_commande(int argc, char const* const* argv);  // on gF0Config
void f0usage();

void initialisation_parametres();
void complete_initialisations();
void f0_alloc();  // throws std::bad_alloc
void f0_desalloc();
void f0_sur_un_spectre(double time, struct_fft* spectrum, struct_resultats (*res_i)[5], struct_resultats (*res_p)[5]);
F0Config* get_param_p();
int* get_flag_p();
void test_init_param();

// The row 0 .. n - 1 whose first candidate scores highest; the earliest on equal scores.
int max_result(struct_resultats const (*res)[5], int n);

char const* version_f0subroutine();
char const* version_f0heuris();
char const* version_f0histo();

}  // namespace BelvoF0
