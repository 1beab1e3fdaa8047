// Queries of a handle's engine instance (progress, status, FFT sizes, the real-time array)
// and the setters of single real-time slots that no other family of controls owns.
#pragma once

#include <string>
#include <vector>

#include "qln/core/qln_interface.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class P_handle;

// The end of the progress scale: 1.
double getMaxPosition(P_handle* h);
// The fraction of the input done, as the last progress report stored it.
double getPosition(P_handle* h);
std::string const& getStatusMessage(P_handle* h);
// Copies the first min(v.size(), array size) values of v over the real-time array from
// slot 0; the rest of the array stays.
void setRtParams(P_handle* h, std::vector<double> const& v);
int getRtParamsSize(P_handle* h);

bool isUnderflow(QLN_handleS* h);
// The FFT size of input 0 or 1; -1 for another input or a handle without an instance.
int getFFTSize(QLN_handleS* h, int input);
void set_glottis_Rd(QLN_handleS* h, double rd);
// The spectrum's noise error level, clamped to [0, 1].
void set_noise_err(QLN_handleS* h, double level);
// A pending envelope-keeping transposition with the envelope's f0 maximum for it.
void set_transpose_ke(QLN_handleS* h, double cents, double f0max);
// Process-wide: mutes the messages of every engine.
void setquiet(unsigned char quiet);

QLN_END_NAMESPACE
