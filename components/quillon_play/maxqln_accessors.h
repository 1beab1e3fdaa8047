/* The accessors and get methods that the class set-up registers. */
#ifndef QUILLON_PLAY_MAXQLN_ACCESSORS_H
#define QUILLON_PLAY_MAXQLN_ACCESSORS_H

#include "maxqln.h"

/* Declares the setters, getters and get methods whose addresses the class set-up hands to Max,
   through three macros that fix one signature each. Max calls a setter with the atoms to store, a
   getter to have the value handed back as atoms, and a get method when its message arrives. They
   take the shared record t_maxqln, so one accessor can serve the classes of several modes. */
#define MAXQLN_SETTER(n) t_max_err n(t_maxqln *x, void *attr, long argc, t_atom *argv);
/* A getter hands back both the count and the atom array through its pointers, which lets one
   attribute carry a list. */
#define MAXQLN_GETTER(n) t_max_err n(t_maxqln *x, void *attr, long *ac, t_atom **av);
/* Each macro closes its prototype with a semicolon, so the uses below stand side by side without
   separators. */
#define MAXQLN_METH(n) void n(t_maxqln *x);

/* An attribute with a setter here and no getter, such as transpose or oversamp, is registered with
   a null getter, and Max reads the field at the attribute's offset. A new getter needs its
   declaration here and its name in the add_attr call, where a cast hides a wrong signature from
   the compiler. */
MAXQLN_SETTER(_channels_attr_set) MAXQLN_SETTER(_windowsize_attr_set) MAXQLN_SETTER(_fftover_attr_set)
MAXQLN_SETTER(_oversamp_attr_set) MAXQLN_SETTER(_transients_attr_set) MAXQLN_SETTER(_shapeinv_attr_set)
MAXQLN_SETTER(_stereopres_attr_set) MAXQLN_SETTER(_enable_transpose_attr_set) MAXQLN_SETTER(_transpose_attr_set)
MAXQLN_SETTER(_transmode_attr_set) MAXQLN_SETTER(_mintrans_attr_set) MAXQLN_SETTER(_maxtrans_attr_set)
MAXQLN_SETTER(_envpres_attr_set) MAXQLN_SETTER(_enable_envtrans_attr_set) MAXQLN_SETTER(_envtrans_attr_set)
MAXQLN_SETTER(_enable_envscale_attr_set) MAXQLN_SETTER(_envscale_attr_set) MAXQLN_SETTER(_envwarp_attr_set)
MAXQLN_SETTER(_envmode_attr_set) MAXQLN_SETTER(_maxfreq_attr_set) MAXQLN_SETTER(_lpcorder_attr_set)
MAXQLN_SETTER(_enable_remix_attr_set) MAXQLN_SETTER(_remix_attr_set) MAXQLN_SETTER(_sinmode_attr_set)
MAXQLN_SETTER(_stretch_attr_set) MAXQLN_SETTER(_speed_attr_set) MAXQLN_SETTER(_scaling_attr_set)
MAXQLN_SETTER(_balance_attr_set) MAXQLN_SETTER(_qfactor_attr_set) MAXQLN_SETTER(_qexp_attr_set)
MAXQLN_SETTER(_phasesync_attr_set) MAXQLN_SETTER(_cross_attr_set) MAXQLN_SETTER(_params_attr_set)
MAXQLN_SETTER(_source_attr_set) MAXQLN_SETTER(_filter_attr_set) MAXQLN_SETTER(_morph_attr_set)

MAXQLN_GETTER(_channels_attr_get) MAXQLN_GETTER(_windowsize_attr_get) MAXQLN_GETTER(_fftover_attr_get)
MAXQLN_GETTER(_transients_attr_get) MAXQLN_GETTER(_shapeinv_attr_get) MAXQLN_GETTER(_stereopres_attr_get)
MAXQLN_GETTER(_enable_transpose_attr_get) MAXQLN_GETTER(_enable_envtrans_attr_get)
MAXQLN_GETTER(_enable_envscale_attr_get) MAXQLN_GETTER(_enable_remix_attr_get) MAXQLN_GETTER(_kelo_bufferindex_get)
MAXQLN_GETTER(_transmode_attr_get) MAXQLN_GETTER(_envpres_attr_get) MAXQLN_GETTER(_envscale_attr_get)
MAXQLN_GETTER(_envwarp_attr_get) MAXQLN_GETTER(_envmode_attr_get) MAXQLN_GETTER(_maxfreq_attr_get)
MAXQLN_GETTER(_lpcorder_attr_get) MAXQLN_GETTER(_remix_attr_get) MAXQLN_GETTER(_sinmode_attr_get)
MAXQLN_GETTER(_scaling_attr_get) MAXQLN_GETTER(_source_attr_get) MAXQLN_GETTER(_filter_attr_get)

MAXQLN_METH(_getchannels_meth) MAXQLN_METH(_getwindowsize_meth) MAXQLN_METH(_getfftover_meth)
MAXQLN_METH(_getoversamp_meth) MAXQLN_METH(_gettransients_meth) MAXQLN_METH(_getshapeinv_meth)
MAXQLN_METH(_getstereopres_meth) MAXQLN_METH(_gettranspose_meth) MAXQLN_METH(_gettransmode_meth)
MAXQLN_METH(_getmintrans_meth) MAXQLN_METH(_getmaxtrans_meth) MAXQLN_METH(_getenvpres_meth)
MAXQLN_METH(_getenvtrans_meth) MAXQLN_METH(_getenvscale_meth) MAXQLN_METH(_getenvmode_meth)
MAXQLN_METH(_getmaxfreq_meth) MAXQLN_METH(_getlpcorder_meth) MAXQLN_METH(_getremix_meth)
MAXQLN_METH(_getsinmode_meth) MAXQLN_METH(_getstretch_meth) MAXQLN_METH(_getscaling_meth)
MAXQLN_METH(_getqfactor_meth) MAXQLN_METH(_getqexp_meth) MAXQLN_METH(_getphasesync_meth)
MAXQLN_METH(_getsource_meth) MAXQLN_METH(_getfilter_meth)
void _getlatency_meth(t_maxqln *x);

#endif
