// buffer~ helpers: sizes, reading a channel, writing a channel later in the main thread (with a
// resize when the length differs), resizing and the sample rate.
#pragma once

#include "belvomax/belvomax.h"
#include "max/msp_api.h"

long GetBufferChannelCount(t_symbol *name);
long GetBufferFrameCount(t_symbol *name);
// true when count frames of the channel were copied into values
bool ReadBufferChannel(t_symbol *name, double *values, long count, long channel);
bool ReadBufferChannelFromObject(t_object *buffer, double *values, long count, long channel);
// The values are copied now and written in the main thread later; the caller's array is free
// to change or go at once.
void WriteBufferChannelDoublesDeferred(t_symbol *name, const double *values, long count, long channel);
void WriteBufferChannelFloatsDeferred(t_symbol *name, const float *values, long count, long channel);
// The deferred writes: three atoms, the copy of the values (freed here), the count, the channel.
void setSamples_deferred(t_object *buffer, t_symbol *s, long ac, t_atom *av);
void setSamplesFloats_deferred(t_object *buffer, t_symbol *s, long ac, t_atom *av);
bool SetBufferSizeInSamples(t_object *buffer, long size);
bool SetBufferSampleRate(t_symbol *name, double rate);
