// belvomax, the support library for Max externals: argument clipping, the start-up and the
// keyword table that the other helpers reach their symbols through, and error-code texts.
#pragma once

#include "max/max_api.h"

namespace belvomax {

// value clipped to [minimum, maximum]; a value outside posts the Max error "argument <name>
// too small (set to <minimum>)" or "... too big (set to <maximum>)" on the object. The lower
// bound is tested first and both tests are strict, so a bound itself passes silently and a
// NaN passes unchanged. Keeps no state: callable from any thread.
double clip_argument(t_object *x, const char *name, double value, double minimum, double maximum);

// The text by which the library names a Max error code.
const char *error_code_text(t_max_err code);

} // namespace belvomax

// One symbol slot per keyword, in the library's fixed slot order.
struct t_belvomax_symbols {
#define BELVOMAX_KEYWORD(member, text) t_symbol *member;
#include "belvomax/keywords.def"
#undef BELVOMAX_KEYWORD
};

// Both null until belvomax_init has run; never freed.
extern t_belvomax_symbols *_belvomax_symbols;
extern t_common_symbols_table *_common_symbols;

// The start-up, run once in the class set-up (again is harmless): fetches the common symbols
// and builds the keyword table.
void belvomax_init();
// Interns every keyword into its slot; returns the process-wide table.
t_belvomax_symbols *belvomax_symbols_init();
