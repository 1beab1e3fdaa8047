/* The class-wide symbols of the engine objects, made by the class set-up and shared by all
 * objects: reply selectors, mode names and the boolean words. */
#ifndef QUILLON_PLAY_MAXQLN_SYMBOLS_H
#define QUILLON_PLAY_MAXQLN_SYMBOLS_H

#include "max/max_api.h"

typedef struct _maxqln_symbols {
    t_symbol *transmodes[3]; /* "time", "auto", "freq" */
    t_symbol *envmodes[2];   /* "trueenv", "lpc" */
    t_symbol *vocoder, *additive;
    t_symbol *off, *on, *no, *yes, *s_false, *s_true, *disable, *enable;
    t_symbol *latency, *reinitialized, *binding, *unbinding;
    t_symbol *channels, *windowsize, *fftover, *oversamp, *transients, *shapeinv, *stereopres;
    t_symbol *transpose, *transmode, *mintrans, *maxtrans, *envpres, *envtrans, *envscale;
    t_symbol *envmode, *maxfreq, *lpcorder, *remix, *sinmode, *stretch, *scaling, *qfactor;
    t_symbol *qexp, *phasesync, *source, *filter;
} t_maxqln_symbols;

extern t_maxqln_symbols maxqln_sym;

#endif
