// Building Max output: a growable message of atoms filled value by value, one-call outlet
// helpers from C values, and the library's version text.
#pragma once

#include "belvomax/belvomax.h"

#include <cstdarg>
#include <string>
#include <vector>

// Format letters of the variadic helpers: "i" an int, "l" a long, "f" a double narrowed to
// single precision, "s" a symbol.
class MaxMessage {
public:
    explicit MaxMessage(long capacity = 0);

    void Reserve(long capacity);
    void Clear() { atoms_.clear(); }
    long GetSize() const { return long(atoms_.size()); }
    const t_atom *GetAtoms() const { return atoms_.data(); }

    MaxMessage &Append(int v) { return Append(t_atom_long(v)); }
    MaxMessage &Append(t_atom_long v);
    MaxMessage &Append(float v);
    MaxMessage &Append(double v);
    MaxMessage &Append(t_symbol *v);
    MaxMessage &Append(const char *v);
    MaxMessage &Append(bool v);
    MaxMessage &Append(long count, const t_atom *atoms);
    MaxMessage &Append(const MaxMessage &other);
    MaxMessage &AppendDoubles(const double *values, long count);
    MaxMessage &AppendFloats(const float *values, long count);
    MaxMessage &AppendComma();
    // one atom per letter "i", "l", "f", "s" among the first count letters; others read nothing
    long AppendFormatted(const char *format, long count, ...);
    long AppendFormattedV(const char *format, long count, va_list values);
    long AppendSelectorFormatted(t_symbol *selector, const char *format, long count, ...);

    // whether the first atoms have the format's types ("n": any number)
    bool Matches(const char *format) const;
    void GetText(std::string &text) const;
    void Post(bool clear);
    void PostWithLabel(void *x, const char *label, bool clear);
    void OutletAtoms(void *outlet, bool clear);
    void OutletAnything(void *outlet, t_symbol *selector, bool clear);
    void OutletList(void *outlet, bool clear);
    // exactly count atoms, overwritten from the values, sent; the atoms stay for the next call
    void OutletAnythingSingleMessage(void *outlet, t_symbol *selector, const char *format, long count, ...);

private:
    t_atom *push();
    std::vector<t_atom> atoms_;
};

MaxMessage &Append(MaxMessage &m, int v);
MaxMessage &Append(MaxMessage &m, t_atom_long v);
MaxMessage &Append(MaxMessage &m, float v);
MaxMessage &Append(MaxMessage &m, double v);
MaxMessage &Append(MaxMessage &m, t_symbol *v);
MaxMessage &Append(MaxMessage &m, const char *v);
MaxMessage &Append(MaxMessage &m, bool v);
MaxMessage &Append(MaxMessage &m, long count, const t_atom *atoms);
MaxMessage &Append(MaxMessage &m, const MaxMessage &other);
MaxMessage &AppendDoubles(MaxMessage &m, const double *values, long count);
MaxMessage &AppendFloats(MaxMessage &m, const float *values, long count);
MaxMessage &AppendComma(MaxMessage &m);
long AppendFormatted(MaxMessage &m, const char *format, long count, ...);

// count atoms from the values by the format, sent even when count is 0; a letter other than
// "i", "l", "f", "s" reads no value and adds no atom (a warning says so)
void OutletAnythingFormatted(void *outlet, t_symbol *selector, const char *format, long count, ...);
void OutletAnythingFormattedV(void *outlet, t_symbol *selector, const char *format, long count, va_list values);
void OutletDoubles(void *outlet, t_symbol *selector, long count, const double *values);
void OutletFloats(void *outlet, t_symbol *selector, long count, const float *values);
void OutletLongs(void *outlet, t_symbol *selector, long count, const t_atom_long *values);

// "7.0.1": the library's version, major.minor.patch
std::string GetVersionText();

namespace belvomax {
extern const unsigned short kVersionNumber;
// Forwarders to the Max API.
t_max_err atom_setdouble_array(long ac, t_atom *av, long count, double *values);
t_max_err atom_setfloat_array(long ac, t_atom *av, long count, float *values);
t_max_err atom_getfloat_array(long ac, t_atom *av, long count, float *values);
t_max_err atom_getdouble_array(long ac, t_atom *av, long count, double *values);
} // namespace belvomax
