// Messages of atoms, the one-call outlet helpers and the version text.
#include "belvomax/MaxMessage.h"

#include "belvomax/MaxAttribute.h"

#include <climits>
#include <cstring>

namespace belvomax {
// One byte holds the major number and four bits each hold minor and patch, so minor and patch can
// go no higher than 15. GetVersionText unpacks it with the same layout, and the two must change
// together.
const unsigned short kVersionNumber = 0x0701;
}

namespace {

// outlets take a short count
short outlet_count(long n) { return short(n < 0 ? 0 : n > SHRT_MAX ? SHRT_MAX : n); }

// One atom from the next value for a letter; false (nothing read) for another letter.
bool format_atom(char letter, va_list &values, t_atom &a)
{
    // Each letter must match the type the caller really passed, since va_arg cannot check it. A
    // float argument is promoted to double in a variadic call, so "f" has to read a double. An
    // unknown letter consumes nothing, so the caller must pass no value for it, or every later
    // letter reads the wrong argument.
    switch (letter) {
    case 'i': atom_setlong(&a, va_arg(values, int)); return true;
    case 'l': atom_setlong(&a, va_arg(values, long)); return true;
    case 'f': atom_setfloat(&a, float(va_arg(values, double))); return true;
    case 's': atom_setsym(&a, va_arg(values, t_symbol *)); return true;
    default: return false;
    }
}

} // namespace

MaxMessage::MaxMessage(long capacity) { Reserve(capacity); }

void MaxMessage::Reserve(long capacity)
{
    // A negative capacity would turn into a huge size_t and make reserve throw, so it is ignored.
    // Reserving changes only capacity; GetSize stays as it was.
    if (capacity > 0)
        atoms_.reserve(size_t(capacity));
}

t_atom *MaxMessage::push()
{
    // The returned pointer lasts only until the vector grows again, so callers fill the atom at
    // once and do not keep it.
    atoms_.emplace_back();
    return &atoms_.back();
}

MaxMessage &MaxMessage::Append(t_atom_long v)
{
    atom_setlong(push(), v);
    return *this;
}

MaxMessage &MaxMessage::Append(float v)
{
    atom_setfloat(push(), v);
    return *this;
}

MaxMessage &MaxMessage::Append(double v)
{
    // The value is rounded to single precision here, whereas AppendDoubles hands its doubles to
    // the Max API unrounded.
    atom_setfloat(push(), float(v));
    return *this;
}

MaxMessage &MaxMessage::Append(t_symbol *v)
{
    atom_setsym(push(), v);
    return *this;
}

MaxMessage &MaxMessage::Append(const char *v) { return Append(gensym(v ? v : "")); }

MaxMessage &MaxMessage::Append(bool v) { return Append(t_atom_long(v ? 1 : 0)); }

MaxMessage &MaxMessage::Append(long count, const t_atom *atoms)
{
    // The range must not lie inside this message's own atoms, because a vector cannot insert from
    // itself.
    if (count > 0 && atoms)
        atoms_.insert(atoms_.end(), atoms, atoms + count);
    return *this;
}

MaxMessage &MaxMessage::Append(const MaxMessage &other)
{
    // Appending a message to itself goes through a copy, because growing the vector would
    // invalidate the atoms being read. A message of 1 2 becomes 1 2 1 2.
    if (&other == this) {
        std::vector<t_atom> copy(atoms_);
        return Append(long(copy.size()), copy.data());
    }
    return Append(other.GetSize(), other.GetAtoms());
}

MaxMessage &MaxMessage::AppendDoubles(const double *values, long count)
{
    if (count <= 0 || !values)
        return *this;
    // The old size is where the new atoms start. With 2 atoms present and 3 values, at is 2, the
    // vector grows to 5, and atoms 2 to 4 are written. The early return above guarantees that
    // &atoms_[at] exists.
    size_t at = atoms_.size();
    atoms_.resize(at + size_t(count));
    atom_setdouble_array(count, &atoms_[at], count, const_cast<double *>(values));
    return *this;
}

MaxMessage &MaxMessage::AppendFloats(const float *values, long count)
{
    if (count <= 0 || !values)
        return *this;
    size_t at = atoms_.size();
    atoms_.resize(at + size_t(count));
    atom_setfloat_array(count, &atoms_[at], count, const_cast<float *>(values));
    return *this;
}

MaxMessage &MaxMessage::AppendComma()
{
    // The symbol table is set up on first use, so a comma can be appended before anything else has
    // called belvomax_init.
    if (!_belvomax_symbols)
        belvomax_init();
    return Append(_belvomax_symbols->s_comma);
}

long MaxMessage::AppendFormattedV(const char *format, long count, va_list values)
{
    va_list ap;
    // The copy leaves the caller's list unread. It is also needed to compile where va_list is an
    // array type: the parameter is then a pointer and could not bind to format_atom's reference,
    // while a local one can.
    va_copy(ap, values);
    size_t letters = format ? std::strlen(format) : 0;
    for (long i = 0; i < count && size_t(i) < letters; ++i) {
        t_atom a{};
        if (format_atom(format[i], ap, a))
            atoms_.push_back(a);
    }
    va_end(ap);
    // This is the count passed in, not the number of atoms added: format "ix" with count 2 adds
    // one atom and returns 2.
    return count;
}

long MaxMessage::AppendFormatted(const char *format, long count, ...)
{
    va_list ap;
    va_start(ap, count);
    long n = AppendFormattedV(format, count, ap);
    va_end(ap);
    return n;
}

long MaxMessage::AppendSelectorFormatted(t_symbol *selector, const char *format, long count, ...)
{
    // The selector becomes an ordinary first atom and is not included in the returned count.
    Append(selector);
    va_list ap;
    va_start(ap, count);
    long n = AppendFormattedV(format, count, ap);
    va_end(ap);
    return n;
}

bool MaxMessage::Matches(const char *format) const
{
    size_t letters = format ? std::strlen(format) : 0;
    // Only the leading atoms are compared, so extra atoms are allowed: 1.5 2 foo matches "fn" but
    // not "ff", as 2 is an integer. An empty message matches nothing, not even an empty format.
    if (atoms_.empty() || atoms_.size() < letters)
        return false;
    for (size_t i = 0; i < letters; ++i) {
        short t = atoms_[i].a_type;
        bool ok = false;
        switch (format[i]) {
        case 'f': ok = t == A_FLOAT; break;
        case 'i':
        case 'l': ok = t == A_LONG; break;
        case 's': ok = t == A_SYM; break;
        case 'n': ok = t == A_LONG || t == A_FLOAT; break;
        default: ok = false;
        }
        if (!ok)
            return false;
    }
    return true;
}

void MaxMessage::GetText(std::string &text) const { AtomsToText(GetSize(), atoms_.data(), text); }

void MaxMessage::Post(bool clear)
{
    std::string text;
    GetText(text);
    // The text goes through "%s" so that a percent sign inside a symbol is not taken as a format
    // directive.
    object_post(nullptr, "%s", text.c_str());
    if (clear)
        Clear();
}

void MaxMessage::PostWithLabel(void *x, const char *label, bool clear)
{
    std::string text;
    GetText(text);
    object_post(static_cast<t_object *>(x), "%s : %s", label ? label : "", text.c_str());
    if (clear)
        Clear();
}

void MaxMessage::OutletAtoms(void *outlet, bool clear)
{
    // An empty message sends nothing, unlike OutletAnythingFormatted, which still sends the
    // selector. Clearing comes after the send because the outlet reads these atoms in place.
    if (!atoms_.empty())
        outlet_atoms(outlet, outlet_count(GetSize()), atoms_.data());
    if (clear)
        Clear();
}

void MaxMessage::OutletAnything(void *outlet, t_symbol *selector, bool clear)
{
    if (!atoms_.empty())
        outlet_anything(outlet, selector, outlet_count(GetSize()), atoms_.data());
    if (clear)
        Clear();
}

void MaxMessage::OutletList(void *outlet, bool clear)
{
    if (!_common_symbols)
        belvomax_init();
    if (!atoms_.empty())
        outlet_list(outlet, _common_symbols->s_list, outlet_count(GetSize()), atoms_.data());
    if (clear)
        Clear();
}

void MaxMessage::OutletAnythingSingleMessage(void *outlet, t_symbol *selector, const char *format, long count, ...)
{
    if (count < 0)
        count = 0;
    // Atoms kept from the previous call show through wherever no value is written. After 1 2.5, a
    // call with format "i", count 2 and the value 7 sends 7 2.5.
    atoms_.resize(size_t(count)); // new atoms are zero
    size_t letters = format ? std::strlen(format) : 0;
    va_list ap;
    va_start(ap, count);
    for (long i = 0; i < count && size_t(i) < letters; ++i) {
        t_atom a{};
        if (format_atom(format[i], ap, a))
            atoms_[size_t(i)] = a;
        else
            object_post(nullptr, "unexpected atom type in MaxMessage::OutletAnythingSingleMessage");
    }
    va_end(ap);
    if (count != 0)
        outlet_anything(outlet, selector, outlet_count(count), atoms_.data());
}

// The int overload is needed because an int converts equally well to t_atom_long, float, double or
// bool, and the call would be ambiguous.
MaxMessage &Append(MaxMessage &m, int v) { return m.Append(v); }
MaxMessage &Append(MaxMessage &m, t_atom_long v) { return m.Append(v); }
MaxMessage &Append(MaxMessage &m, float v) { return m.Append(v); }
MaxMessage &Append(MaxMessage &m, double v) { return m.Append(v); }
MaxMessage &Append(MaxMessage &m, t_symbol *v) { return m.Append(v); }
// Without this overload a string literal would convert to bool and append 1.
MaxMessage &Append(MaxMessage &m, const char *v) { return m.Append(v); }
MaxMessage &Append(MaxMessage &m, bool v) { return m.Append(v); }
MaxMessage &Append(MaxMessage &m, long count, const t_atom *atoms) { return m.Append(count, atoms); }
MaxMessage &Append(MaxMessage &m, const MaxMessage &other) { return m.Append(other); }
MaxMessage &AppendDoubles(MaxMessage &m, const double *values, long count) { return m.AppendDoubles(values, count); }
MaxMessage &AppendFloats(MaxMessage &m, const float *values, long count) { return m.AppendFloats(values, count); }
MaxMessage &AppendComma(MaxMessage &m) { return m.AppendComma(); }

long AppendFormatted(MaxMessage &m, const char *format, long count, ...)
{
    va_list ap;
    va_start(ap, count);
    // Variadic arguments cannot be passed on to another variadic function, so this goes through
    // the va_list form.
    long n = m.AppendFormattedV(format, count, ap);
    va_end(ap);
    return n;
}

void OutletAnythingFormattedV(void *outlet, t_symbol *selector, const char *format, long count, va_list values)
{
    if (count < 0)
        count = 0;
    size_t letters = format ? std::strlen(format) : 0;
    std::vector<t_atom> atoms;
    atoms.reserve(size_t(count));
    va_list ap;
    va_copy(ap, values);
    // Atoms are packed together here, not placed by letter position. Format "ixf" with count 3 and
    // the values 1 and 2.5 warns about "x" and sends the two atoms 1 2.5.
    for (long i = 0; i < count && size_t(i) < letters; ++i) {
        t_atom a{};
        if (format_atom(format[i], ap, a))
            atoms.push_back(a);
        else // an atom left unset would carry whatever the memory held
            object_warn(nullptr, "unexpected format letter '%c' in OutletAnythingFormatted", format[i]);
    }
    va_end(ap);
    outlet_anything(outlet, selector, outlet_count(long(atoms.size())), atoms.data());
}

void OutletAnythingFormatted(void *outlet, t_symbol *selector, const char *format, long count, ...)
{
    va_list ap;
    va_start(ap, count);
    OutletAnythingFormattedV(outlet, selector, format, count, ap);
    va_end(ap);
}

void OutletDoubles(void *outlet, t_symbol *selector, long count, const double *values)
{
    // A negative count or null values leave the message empty, and the selector then goes out
    // alone.
    MaxMessage m(count);
    m.AppendDoubles(values, count);
    outlet_anything(outlet, selector, outlet_count(m.GetSize()), const_cast<t_atom *>(m.GetAtoms()));
}

void OutletFloats(void *outlet, t_symbol *selector, long count, const float *values)
{
    MaxMessage m(count);
    m.AppendFloats(values, count);
    outlet_anything(outlet, selector, outlet_count(m.GetSize()), const_cast<t_atom *>(m.GetAtoms()));
}

void OutletLongs(void *outlet, t_symbol *selector, long count, const t_atom_long *values)
{
    // The count must be brought to 0 before it sizes the vector, where a negative number would
    // become enormous.
    if (count < 0 || (count > 0 && !values))
        count = 0;
    std::vector<t_atom> atoms(static_cast<size_t>(count));
    atom_setlong_array(count, atoms.data(), count, const_cast<t_atom_long *>(values));
    outlet_anything(outlet, selector, outlet_count(count), atoms.data());
}

std::string GetVersionText()
{
    unsigned v = belvomax::kVersionNumber;
    // Integer division strips one field at a time: 0x0701 is 1793, 1793 / 256 gives 7, the
    // remaining 1 / 16 gives 0, and 1 is left as the patch.
    unsigned major = v / 256, minor = (v - major * 256) / 16, patch = v - minor * 16 - major * 256;
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

namespace belvomax {

t_max_err atom_setdouble_array(long ac, t_atom *av, long count, double *values)
{
    // The leading :: selects the Max function; without it this forwarder would call itself
    // forever. The same holds for the three below.
    return ::atom_setdouble_array(ac, av, count, values);
}

t_max_err atom_setfloat_array(long ac, t_atom *av, long count, float *values)
{
    return ::atom_setfloat_array(ac, av, count, values);
}

t_max_err atom_getfloat_array(long ac, t_atom *av, long count, float *values)
{
    return ::atom_getfloat_array(ac, av, count, values);
}

t_max_err atom_getdouble_array(long ac, t_atom *av, long count, double *values)
{
    return ::atom_getdouble_array(ac, av, count, values);
}

} // namespace belvomax
