// The refusals of the module kinds that this build does not contain.
#include "qln/core/AbsentModules.h"

#include "qln/core/ModuleNotAvailable.h"
#include "qln/foundations/QLNMessageOutput.h"

// Stands in for module factories: each function has a normal factory signature but builds nothing,
// and its whole body is one call that raises the refusal. Control takes one of two paths. Effects,
// analyses and filters hand a short subject to throwModuleNotAvailable, while the canal and ocanal
// factories hand a complete message to MessageDie. No argument is read and no state is kept, so
// the functions can be called in any order. None has a return statement, so both helpers must
// leave by other means than returning: running off the end of a function that returns Module* is
// undefined behaviour.
QLN_BEGIN_NAMESPACE

// --- refused with InternalError ------------------------------------------------------------

Module* new_iir(char const*, Globals*, Parametres*, int) { throwModuleNotAvailable("iir filter", false); }
// The effect factories pass an explicit false as second argument, which the analyses and filters
// below leave out; keep that difference when copying a line from one group to the other.
Module* new_tremolo(char const*, Globals*, Parametres*, int) { throwModuleNotAvailable("tremolo effect", false); }
Module* new_envfollow(char const*, Globals*, Parametres*, int) { throwModuleNotAvailable("env follower", false); }
Module* new_gainfollow(char const*, Globals*, Parametres*, int) { throwModuleNotAvailable("gain follower", false); }

// Parameter types are part of a function's identity in C++: changing one here defines a separate
// overload, and callers of the declared signature then fail to link.
Module* new_reass_fft(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("reassigned fft analysis"); }
Module* new_freeze(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("freeze analysis"); }
Module* new_newfreeze(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("newfreeze analysis"); }
Module* new_pic(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("pic analysis"); }
Module* new_mask(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("mask analysis"); }
Module* new_f0p(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("percussive f0 analysis"); }
Module* new_ced(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("ced analysis"); }
Module* new_formant(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("formant analysis"); }
Module* new_formant_ced(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("formant_ced analysis"); }
Module* new_formant_tenv(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("formant_tenv analysis"); }

// Defines one refusing factory per use, for the filters that share this long signature. For
// example, (new_ar, "ar filter") gives new_ar, whose body is throwModuleNotAvailable("ar filter").
// The vector and the bool taken by reference are unnamed and stay as the caller left them.
#define QLN_TRANSFER_FILTER(name, subject)                                                                   \
  Module* name(ParametresFiltre*, std::vector<APTransfer>&, bool&, bool, Combine_Mode, bool, Globals*, int, int) { \
    throwModuleNotAvailable(subject);                                                                        \
  }
QLN_TRANSFER_FILTER(new_ar, "ar filter")
QLN_TRANSFER_FILTER(new_bande, "band filter")
QLN_TRANSFER_FILTER(new_breakpt, "breakpt filter")
QLN_TRANSFER_FILTER(new_envscal, "envscal filter")
QLN_TRANSFER_FILTER(new_harmony, "harmony filter")
QLN_TRANSFER_FILTER(new_gabarit, "gabarit filter")
QLN_TRANSFER_FILTER(new_comgab, "comgab filter")
QLN_TRANSFER_FILTER(new_surface, "surface filter")
QLN_TRANSFER_FILTER(new_fifof, "fifof filter")
QLN_TRANSFER_FILTER(new_fof, "fof filter")
QLN_TRANSFER_FILTER(new_vconv, "Voice conversion filter")
#undef QLN_TRANSFER_FILTER

Module* new_fshift(ParametresFiltre*, bool, Globals*, int, int) { throwModuleNotAvailable("fshift filter"); }
// Written out like new_fshift, since these filters take a single bool where the macro's signature
// has the transfer list and mode arguments.
Module* new_subtract(ParametresFiltre*, bool, Globals*, int, int) { throwModuleNotAvailable("subtract filter"); }
Module* new_clipping(ParametresFiltre*, bool, Globals*, int, int) { throwModuleNotAvailable("clipping filter"); }
Module* new_denoise(ParametresFiltre*, bool, Globals*, int, int) { throwModuleNotAvailable("denoise filter"); }

// --- refused with KernelExit (-42) ---------------------------------------------------------

Module* new_canal_num_num(Globals*, ParametresCanal*, int, int) { MessageDie(" ica-num-num  module not available! \n"); }
Module* new_canal_num_pos(Globals*, ParametresCanal*, int, int) { MessageDie(" ica-num-pos  module not available! \n"); }
// The Module_Canal_Base** is not written, so a caller can't expect a module through it after the
// refusal.
Module* new_canal_data(Globals*, ParametresCanal*, ParametresAnalyseur*, Module_Canal_Base**, int, int) {
  MessageDie(" icadata  module not available! \n");
}
Module* new_ocanal_son(Globals*, int) { MessageDie("ocanal/outfile/ocanal-son not available"); }
Module* new_oca_data_transient(Globals*, int) { MessageDie("ocanal/outfile/oca-data-transients not available"); }
Module* new_oca_data_vuf(Globals*, int) { MessageDie("ocanal/outfile/oca-data-vuf not available"); }
Module* new_oca_data_ampfreq(Globals*, int) { MessageDie("ocanal/outfile/oca-data-ampfreq not available"); }
Module* new_oca_data_ampphase(Globals*, int) { MessageDie("ocanal/outfile/oca-data-ampphase not available"); }
// The text says cxx where the function says complex, so look up a reported message by its literal,
// not by the function's name.
Module* new_oca_data_complex(Globals*, int) { MessageDie("ocanal/outfile/oca-data-cxx not available"); }
Module* new_oca_data_f0(Globals*, int) { MessageDie("ocanal/outfile/oca-data-f0 not available"); }
Module* new_oca_data_formant(Globals*, int) { MessageDie("ocanal/outfile/oca-data-formant not available"); }
Module* new_oca_data_mask(Globals*, int) { MessageDie("ocanal/outfile/oca-data-mask not available"); }
Module* new_oca_data_glottis(Globals*, int) { MessageDie("ocanal/outfile/oca-data-glottis not available"); }

QLN_END_NAMESPACE
