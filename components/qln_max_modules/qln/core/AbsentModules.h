// Factories of the module kinds that this build does not contain: amplitude modules,
// further analyses, filters, file input and output channels. Each refuses; none returns.
#pragma once

#include <cstdint>
#include <vector>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct APTransfer;
class Globals;
class Module;
class Module_Canal_Base;
class Parametres;
class ParametresAnalyseur;
class ParametresCanal;
struct ParametresFiltre;

// How the transfer filters of one input combine: multiplied, by their maximum, or a single
// filter ("-FCombineMul", "-FCombineMax"; the chain builder sets single).
enum Combine_Mode : int32_t { eCombineMul = 0, eCombineMax = 1, eCombineSingle = 2 };

// Throw InternalError (code -1): "<kind> not available in this version of Quillon!\n" for
// the four amplitude modules, "<kind> is not available ..." for the analyses and filters.
[[noreturn]] Module* new_iir(char const*, Globals*, Parametres*, int);
[[noreturn]] Module* new_tremolo(char const*, Globals*, Parametres*, int);
[[noreturn]] Module* new_envfollow(char const*, Globals*, Parametres*, int);
[[noreturn]] Module* new_gainfollow(char const*, Globals*, Parametres*, int);

[[noreturn]] Module* new_reass_fft(ParametresAnalyseur*, Globals*, int, int);
[[noreturn]] Module* new_freeze(ParametresAnalyseur*, Globals*, int, int);
[[noreturn]] Module* new_newfreeze(ParametresAnalyseur*, Globals*, int, int);
[[noreturn]] Module* new_pic(ParametresAnalyseur*, Globals*, int, int);
[[noreturn]] Module* new_mask(ParametresAnalyseur*, Globals*, int, int);
[[noreturn]] Module* new_f0p(ParametresAnalyseur*, Globals*, int, int);
[[noreturn]] Module* new_ced(ParametresAnalyseur*, Globals*, int, int);
[[noreturn]] Module* new_formant(ParametresAnalyseur*, Globals*, int, int);
[[noreturn]] Module* new_formant_ced(ParametresAnalyseur*, Globals*, int, int);
[[noreturn]] Module* new_formant_tenv(ParametresAnalyseur*, Globals*, int, int);

// Transfer filters: (record, transfer list, its flag, last transfer filter, combine mode,
// backward input, instance, channel, input).
[[noreturn]] Module* new_ar(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_bande(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_breakpt(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_envscal(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_harmony(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_gabarit(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_comgab(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_surface(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_fifof(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_fof(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);
[[noreturn]] Module* new_vconv(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int);

// Other filters: (record, backward input, instance, channel, input).
[[noreturn]] Module* new_fshift(ParametresFiltre*, bool, Globals*, int, int);
[[noreturn]] Module* new_subtract(ParametresFiltre*, bool, Globals*, int, int);
[[noreturn]] Module* new_clipping(ParametresFiltre*, bool, Globals*, int, int);
[[noreturn]] Module* new_denoise(ParametresFiltre*, bool, Globals*, int, int);

// Stop the engine (KernelExit -42) with the module's own text.
[[noreturn]] Module* new_canal_num_num(Globals*, ParametresCanal*, int, int);
[[noreturn]] Module* new_canal_num_pos(Globals*, ParametresCanal*, int, int);
[[noreturn]] Module* new_canal_data(Globals*, ParametresCanal*, ParametresAnalyseur*, Module_Canal_Base**, int, int);
[[noreturn]] Module* new_ocanal_son(Globals*, int);
[[noreturn]] Module* new_oca_data_transient(Globals*, int);
[[noreturn]] Module* new_oca_data_vuf(Globals*, int);
[[noreturn]] Module* new_oca_data_ampfreq(Globals*, int);
[[noreturn]] Module* new_oca_data_ampphase(Globals*, int);
[[noreturn]] Module* new_oca_data_complex(Globals*, int);
[[noreturn]] Module* new_oca_data_f0(Globals*, int);
[[noreturn]] Module* new_oca_data_formant(Globals*, int);
[[noreturn]] Module* new_oca_data_mask(Globals*, int);
[[noreturn]] Module* new_oca_data_glottis(Globals*, int);

QLN_END_NAMESPACE
