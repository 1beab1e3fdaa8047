// Attribute helpers: readings of attribute-attributes, name lists and their orders, the
// stored-attribute filter, values as text, posting and resetting attributes.
#include "belvomax/MaxAttribute.h"

#include "belvomax/atoms.h"

#include <algorithm>
#include <cstdio>

using belvomax::AtomsOut;
using belvomax::error_code_text;

namespace {

// Reads and writes attributes of Max objects by name, and turns their values into text for the
// console. A MaxAttribute looks up the attribute object once, in its constructor, and answers
// questions from that object's struct fields or from the attribute-attributes attached to it, such
// as default, order or invisible. The free functions build on it: names are fetched from the
// object, sorted, then filtered down to those worth storing, and that list drives resetting and
// posting. Values are read into an AtomsOut, and readers test both the error code and the atom
// count before touching an atom. Keyword symbols come from a shared table that is set up on first
// use.
const t_belvomax_symbols &kw()
{
    if (!_belvomax_symbols)
        belvomax_init();
    return *_belvomax_symbols;
}

// Name, type and flags are read straight from the t_attr struct, so the pointer must come from
// object_attr_get and must not be null; callers test attr_ first.
const t_attr *as_attr(t_object *o) { return reinterpret_cast<const t_attr *>(o); }

// MAX_ERR_GENERIC is how Max answers for an attribute-attribute that is not there
bool is_answer(t_max_err e) { return e == MAX_ERR_NONE || e == MAX_ERR_GENERIC; }

} // namespace

// A null object, a null name or an unknown name leaves attr_ null. The readers below accept that
// state and give a neutral answer, so a caller may query first and need not test IsNull.
MaxAttribute::MaxAttribute(void *object, const char *name)
    : attr_(object && name ? object_attr_get(object, gensym(name)) : nullptr)
{
}

MaxAttribute::MaxAttribute(void *object, t_symbol *name)
    : attr_(object && name ? object_attr_get(object, name) : nullptr)
{
}

// A null attribute gives an empty string, not a null pointer, because the result goes into %s
// formats.
const char *MaxAttribute::GetName() const { return attr_ ? as_attr(attr_)->name->s_name : ""; }

t_symbol *MaxAttribute::GetNameSymbol() const { return attr_ ? as_attr(attr_)->name : nullptr; }

// Symbols are interned, so comparing pointers is enough. Both float widths answer "float"; a type
// outside the four tested here, like a null attribute, answers "unknown".
const char *MaxAttribute::GetTypeName() const
{
    if (!attr_)
        return "unknown";
    t_symbol *t = as_attr(attr_)->type;
    if (t == kw().s_long)
        return "int";
    if (t == kw().s_float || t == kw().s_float64)
        return "float";
    if (t == kw().s_symbol)
        return "symbol";
    return "unknown";
}

long MaxAttribute::flags() const { return attr_ ? as_attr(attr_)->flags : 0; }

// An attribute-attribute that exists but holds no atoms counts as absent. A failed read also
// answers false, and nothing is posted.
bool MaxAttribute::HasAttribute(t_symbol *attrattr) const
{
    if (!attr_)
        return false;
    AtomsOut v;
    return is_answer(v.read(attr_, attrattr)) && v.ac > 0 && v.av;
}

bool MaxAttribute::HasCategory() const { return HasAttribute(kw().s_category); }
bool MaxAttribute::HasDefault() const { return HasAttribute(kw().s_default); }
bool MaxAttribute::HasDescription() const { return HasAttribute(kw().s_description); }
bool MaxAttribute::HasDigest() const { return HasAttribute(kw().s_digest); }
bool MaxAttribute::HasLabel() const { return HasAttribute(kw().s_label); }
bool MaxAttribute::HasMaxValue() const { return HasAttribute(kw().s_maxvalue); }
bool MaxAttribute::HasMinValue() const { return HasAttribute(kw().s_minvalue); }
bool MaxAttribute::HasOrder() const { return HasAttribute(kw().s_order); }
bool MaxAttribute::HasUnits() const { return HasAttribute(kw().s_units); }

// Only the first atom becomes text: a default of 1 2 3 gives "1". The fallback is returned for a
// null attribute or name, a failed read, an empty value or an unhandled atom type.
std::string MaxAttribute::GetValueOf(t_symbol *attrattr, const std::string &fallback) const
{
    if (!attr_ || !attrattr)
        return fallback;
    AtomsOut v;
    t_max_err e = v.read(attr_, attrattr);
    if (!is_answer(e)) {
        object_post(nullptr, "MaxAttribute::GetValueOf : %s in object_attr_getvalueof (%s %s)",
                    error_code_text(e), attrattr->s_name, GetName());
        return fallback;
    }
    if (v.ac < 1 || !v.av)
        return fallback;
    char text[64];
    switch (v.av[0].a_type) {
    case A_LONG:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.av[0].a_w.w_long));
        return text;
    // Two decimals are kept, so 1 reads "1.00" and 0.001 reads "0.00". The text suits display, not
    // restoring a value.
    case A_FLOAT: std::snprintf(text, sizeof text, "%.2f", v.av[0].a_w.w_float); return text;
    case A_SYM: return v.av[0].a_w.w_sym ? v.av[0].a_w.w_sym->s_name : "";
    default:
        object_post(nullptr, "MaxAttribute::GetValueOf : %s (%s): unhandled atom type ?", GetName(),
                    attrattr->s_name);
        return fallback;
    }
}

std::string MaxAttribute::GetCategory(const std::string &f) const { return GetValueOf(kw().s_category, f); }
std::string MaxAttribute::GetDefault(const std::string &f) const { return GetValueOf(kw().s_default, f); }
std::string MaxAttribute::GetDescription(const std::string &f) const { return GetValueOf(kw().s_description, f); }
std::string MaxAttribute::GetLabel(const std::string &f) const { return GetValueOf(kw().s_label, f); }
std::string MaxAttribute::GetMaxValue(const std::string &f) const { return GetValueOf(kw().s_maxvalue, f); }
std::string MaxAttribute::GetMinValue(const std::string &f) const { return GetValueOf(kw().s_minvalue, f); }
std::string MaxAttribute::GetUnits(const std::string &f) const { return GetValueOf(kw().s_units, f); }

// The list never comes back empty: without enumvals it holds the fallback alone.
void MaxAttribute::GetEnumChoices(std::vector<std::string> &choices, const std::string &fallback) const
{
    choices.clear();
    AtomsOut v;
    if (attr_) {
        t_max_err e = v.read(attr_, kw().s_enumvals);
        if (!is_answer(e)) {
            object_post(nullptr, "MaxAttribute::GetEnumChoices : %s in object_attr_getvalueof", error_code_text(e));
            v.release();
        }
    }
    if (v.ac < 1 || !v.av) {
        choices.push_back(fallback);
        return;
    }
    for (long i = 0; i < v.ac; ++i) {
        if (v.av[i].a_type == A_SYM && v.av[i].a_w.w_sym) {
            choices.push_back(v.av[i].a_w.w_sym->s_name);
        } else {
            // An empty string holds the place of an atom that is not a symbol, so that the index
            // of a choice still matches its index in enumvals.
            choices.emplace_back();
            object_post(nullptr, "enumvals attribute with an atom that is not a symbol ??");
        }
    }
}

// Keeps absent, failed, one and other apart so that each caller decides what a doubtful reading
// means: IsInvisible accepts One alone, while CanBeReset refuses One alone. Only the first atom is
// looked at.
MaxAttribute::Flag MaxAttribute::read_flag(t_symbol *attrattr, const char *error, const char *mistyped) const
{
    if (!attr_)
        return Flag::Absent;
    AtomsOut v;
    t_max_err e = v.read(attr_, attrattr);
    if (!is_answer(e)) {
        // The error argument is itself the format and must contain exactly one %s, for the error
        // text. The mistyped argument is posted as plain text and takes no arguments.
        object_post(nullptr, error, error_code_text(e));
        return Flag::Failed;
    }
    if (v.ac < 1 || !v.av)
        return Flag::Absent;
    if (v.av[0].a_type != A_LONG) {
        object_post(nullptr, "%s", mistyped);
        return Flag::Failed;
    }
    // Only the value 1 counts as set; 2 or -1 gives Other, which both callers treat like 0.
    return v.av[0].a_w.w_long == 1 ? Flag::One : Flag::Other;
}

bool MaxAttribute::IsInvisible() const
{
    return read_flag(kw().s_invisible, "MaxAttribute::IsInvisible : %s in object_attr_getvalueof",
                     "error attribute invisible not typed long ??") == Flag::One;
}

// Zero stands for "no order", so an attribute whose order is explicitly 0 cannot be told from one
// without any. HasOrder reads the same value first and is silent on failure, so a message appears
// only when the second read goes wrong.
long MaxAttribute::GetOrder() const
{
    if (!attr_ || !HasOrder())
        return 0;
    AtomsOut v;
    t_max_err e = v.read(attr_, kw().s_order);
    if (!is_answer(e)) {
        object_post(nullptr, "Error in MaxAttribute::GetOrder : %s", error_code_text(e));
        return 0;
    }
    if (v.ac < 1 || !v.av)
        return 0;
    if (v.av[0].a_type != A_LONG) {
        object_post(nullptr, "bug ? order attribute is supposed to be of type long for %s", GetName());
        return 0;
    }
    return long(v.av[0].a_w.w_long);
}

// A null attribute cannot be reset. Otherwise only a dontreset value of 1 prevents it; an absent
// one allows it.
bool MaxAttribute::CanBeReset() const
{
    // a failed or mistyped reading resets all the same
    return attr_ && read_flag(kw().s_dontreset, "MaxAttribute::CanBeReset : %s in object_attr_getvalueof",
                              "bug ? MaxAttribute::CanBeReset()") != Flag::One;
}

// The match is by name alone: an object's own attribute called "hint" or "hidden" is taken for the
// box's too. KeepStoredAttributes relies on this list, so a name added here also drops out of
// storing, resetting and posting.
bool MaxAttribute::IsBoxAttribute() const
{
    const t_belvomax_symbols &k = kw();
    t_symbol *n = GetNameSymbol();
    t_symbol *const box[] = {k.s_annotation,         k.s_hidden,           k.s_hint,
                             k.s_ignoreclick,        k.s_patching_rect,    k.s_patching_position,
                             k.s_patching_size,      k.s_presentation,     k.s_presentation_position,
                             k.s_presentation_rect,  k.s_presentation_size, k.s_varname,
                             k.s_background,         k.s_parameter_enable};
    // The test of n makes a null attribute answer false.
    return n && std::find(std::begin(box), std::end(box), n) != std::end(box);
}

// Works like IsBoxAttribute, by name alone and with the same effect on what KeepStoredAttributes
// lets through.
bool MaxAttribute::IsParameterAttribute() const
{
    const t_belvomax_symbols &k = kw();
    t_symbol *n = GetNameSymbol();
    t_symbol *const params[] = {k.s__parameter_initial,  k.s__parameter_initial_enable,
                                k.s__parameter_invisible, k.s__parameter_longname,
                                k.s__parameter_order,    k.s__parameter_shortname,
                                k.s__parameter_type,     k.s_annotation_name};
    return n && std::find(std::begin(params), std::end(params), n) != std::end(params);
}

long GetNumberOfAttributes(void *x)
{
    long n = 0;
    t_symbol **names = nullptr;
    // The count is set back to 0 on failure, since the call may have written to it before giving
    // up.
    if (object_attr_getnames(x, &n, &names) != MAX_ERR_NONE)
        n = 0;
    // Max allocates the array of names and the caller frees it. The symbols it points to are
    // interned and are not freed.
    if (names)
        sysmem_freeptr(names);
    return n;
}

// Only a count is wanted, so the names are taken unsorted. An attribute whose invisible flag is
// absent or cannot be read counts as visible.
long GetNumberOfVisibleAttributes(void *x)
{
    std::vector<std::string> names;
    GetAttributeNames(x, names, kAttributesAsRegistered);
    return long(std::count_if(names.begin(), names.end(),
                              [x](const std::string &n) { return !MaxAttribute(x, n.c_str()).IsInvisible(); }));
}

// The names are copied into strings before the array is freed. On failure the output is left
// empty, whatever it held before.
void GetAttributeNames(void *x, std::vector<std::string> &out, long order)
{
    out.clear();
    long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(x, &n, &names) == MAX_ERR_NONE && names) {
        // Alphabetical sorting works on the symbol array, before the copy. Sorting by order needs
        // a read of each attribute and is done afterwards on the strings; any other value of order
        // keeps the sequence Max gave.
        if (order == kAttributesAlphabetical)
            symbolarray_sort(n, names);
        for (long i = 0; i < n; ++i)
            out.push_back(names[i]->s_name);
    }
    if (names)
        sysmem_freeptr(names);
    if (order == kAttributesByOrder)
        SortAttributeNamesByOrder(x, out);
}

// Each order is read once into a key, because reading inside the comparison would query Max many
// times over. Names with equal orders, or with none, end in no particular sequence among
// themselves.
void SortAttributeNamesByOrder(void *x, std::vector<std::string> &names)
{
    std::vector<std::pair<long, std::string>> keyed;
    for (const std::string &n : names)
        keyed.emplace_back(MaxAttribute(x, n.c_str()).GetOrder(), n);
    // an attribute without order (0) comes after every one that has one
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // Orders 0, 3, 1 come out as 1, 3, 0. Two zeros compare as equivalent, which std::sort
        // needs for a consistent ordering.
        if (a.first && b.first)
            return a.first < b.first;
        return a.first != 0 && b.first == 0;
    });
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = keyed[i].second;
}

// Keeps the attributes that make up an object's saved state; the names that remain stay in the
// sequence they came in.
void KeepStoredAttributes(void *x, std::vector<std::string> &names)
{
    names.erase(std::remove_if(names.begin(), names.end(),
                               [x](const std::string &n) {
                                   MaxAttribute a(x, n.c_str());
                                   // The atom count comes last because it reads the value from the
                                   // object and reports a bug if that fails. Attributes ruled out
                                   // by the cheaper tests, the opaque ones among them, are thus
                                   // not read.
                                   return a.IsInvisible() || a.IsSetOpaqueUser() || a.IsGetOpaqueUser() ||
                                          a.IsBoxAttribute() || a.IsParameterAttribute() ||
                                          GetNumberOfAtomsNeededToStoreAttribute(x, n) == 0;
                               }),
                names.end());
}

// Alphabetical order makes the result independent of the order of registration, and the filter
// does not disturb it.
void GetStateAttributeNames(void *x, std::vector<std::string> &names)
{
    GetAttributeNames(x, names, kAttributesAlphabetical);
    KeepStoredAttributes(x, names);
}

// Zero means nothing to store, either because the value is empty or because reading it failed;
// KeepStoredAttributes drops the attribute in both cases.
long GetNumberOfAtomsNeededToStoreAttribute(void *x, const std::string &name)
{
    AtomsOut v;
    t_max_err e = v.read(x, gensym(name.c_str()));
    t_object *o = static_cast<t_object *>(x);
    // Here MAX_ERR_GENERIC is a failure too: the attribute of the object itself is read, not an
    // optional attribute-attribute.
    if (e != MAX_ERR_NONE) {
        object_bug(o, "GetNumberOfAtomsNeededToStoreAttribute : %s in object_attr_getvalueof (%s)",
                   error_code_text(e), name.c_str());
        return 0;
    }
    // A negative count would lower the sum in GetNumberOfAtomsNeededToStoreAttributes, so it is
    // reported and becomes 0.
    if (v.ac < 0) {
        object_bug(o, "GetNumberOfAtomsNeededToStoreAttribute : error in object_attr_getvalueof %s (ac=%ld)",
                   name.c_str(), v.ac);
        return 0;
    }
    return v.ac;
}

// Counts values only, not names: attributes of 1 and 4 atoms need 5. A caller that also stores the
// names must add room for them.
long GetNumberOfAtomsNeededToStoreAttributes(void *x, const std::vector<std::string> &names)
{
    long n = 0;
    for (const std::string &name : names)
        n += GetNumberOfAtomsNeededToStoreAttribute(x, name);
    return n;
}

// With force, an attribute marked dontreset is reset as well. The warn argument governs only the
// message about a missing default; an unknown attribute is reported regardless.
void ResetAttributeToDefault(void *x, const std::string &name, bool force, bool warn)
{
    t_object *o = static_cast<t_object *>(x);
    MaxAttribute a(x, name.c_str());
    if (a.IsNull()) {
        object_error(o, "no attribute %s", name.c_str());
        return;
    }
    if (!force && !a.CanBeReset())
        return;
    AtomsOut def;
    // The default belongs to the attribute object, so it is read from there and not from x.
    t_max_err e = def.read(a.GetObject(), kw().s_default);
    if (!is_answer(e)) {
        object_bug(o, "ResetAttributeToDefault : %s in object_attr_getvalueof default %s", error_code_text(e),
                   name.c_str());
        return;
    }
    if (def.ac > 0 && def.av)
        object_attr_setvalueof(x, gensym(name.c_str()), def.ac, def.av);
    else if (warn)
        object_warn(o, "attribute %s doesnt have a default value", name.c_str());
}

// Uses the filtered state list without force, so box, parameter, invisible and dontreset
// attributes keep their values. Warnings are off because lacking a default is ordinary here.
void ResetAllAttributesToDefault(void *x)
{
    std::vector<std::string> names;
    GetStateAttributeNames(x, names);
    for (const std::string &n : names)
        ResetAttributeToDefault(x, n, false, false);
}

// An unknown name is posted as an error and a failed read as a bug, with who naming the calling
// function. True does not promise any atoms: callers must still check the count.
bool ReadAttributeValue(void *x, const std::string &name, AtomsOut &value, const char *who)
{
    t_object *o = static_cast<t_object *>(x);
    if (MaxAttribute(x, name.c_str()).IsNull()) {
        object_error(o, "no attribute %s", name.c_str());
        return false;
    }
    t_max_err e = value.read(x, gensym(name.c_str()));
    if (e != MAX_ERR_NONE) {
        object_bug(o, "%s : %s in object_attr_getvalueof (%s)", who, error_code_text(e), name.c_str());
        return false;
    }
    return true;
}

// An attribute with an empty value posts nothing, not even its name.
void PostValueOfAttribute(void *x, const std::string &name)
{
    AtomsOut v;
    if (ReadAttributeValue(x, name, v, "PostValueOfAttribute") && v.ac > 0 && v.av)
        PostAtoms(x, v.ac, v.av, name.c_str());
}

void PostValueOfAllAttributes(void *x)
{
    std::vector<std::string> names;
    GetStateAttributeNames(x, names);
    object_post(static_cast<t_object *>(x), "found %d attributes", int(names.size()));
    for (const std::string &n : names)
        PostValueOfAttribute(x, n);
}

// Each printed atom is followed by a space, the last one included. Atoms other than longs, floats
// and symbols are left out without a trace.
void AtomsToText(long ac, const t_atom *av, std::string &text)
{
    text.clear();
    if (ac <= 0 || !av)
        return;
    // Large enough for the longest %f text of a double, which has 309 digits before the point.
    char buf[512];
    for (long i = 0; i < ac; ++i) {
        const t_atom &a = av[i];
        if (a.a_type == A_LONG) {
            std::snprintf(buf, sizeof buf, "%lld ", static_cast<long long>(a.a_w.w_long));
            text += buf;
        } else if (a.a_type == A_FLOAT) {
            std::snprintf(buf, sizeof buf, "%f", a.a_w.w_float);
            std::string f(buf);
            // Only zeros are stripped, so 1.5 goes from "1.500000" to "1.5", while 2 ends as "2."
            // and stays distinct from the long 2. The loop stops at the point, so the zeros of 100
            // survive.
            while (!f.empty() && f.back() == '0')
                f.pop_back();
            text += f;
            text += ' ';
        } else if (a.a_type == A_SYM && a.a_w.w_sym) {
            text += a.a_w.w_sym->s_name;
            text += ' ';
        }
    }
}

void PostAtoms(void *x, long ac, const t_atom *av, const char *label)
{
    std::string text;
    AtomsToText(ac, av, text);
    object_post(static_cast<t_object *>(x), "%s : %s", label ? label : "", text.c_str());
}

void PostDoubles(void *x, const double *values, long count, const char *label)
{
    // Also guards the cast below, where a negative count would turn into a huge size.
    if (count <= 0 || !values)
        return;
    std::vector<t_atom> atoms(static_cast<size_t>(count));
    // The Max call takes a non-const pointer but only reads the values, hence the const_cast.
    atom_setdouble_array(count, atoms.data(), count, const_cast<double *>(values));
    PostAtoms(x, count, atoms.data(), label);
}

void PostFloats(void *x, const float *values, long count, const char *label)
{
    if (count <= 0 || !values)
        return;
    std::vector<t_atom> atoms(static_cast<size_t>(count));
    atom_setfloat_array(count, atoms.data(), count, const_cast<float *>(values));
    PostAtoms(x, count, atoms.data(), label);
}

// both set one atom through object_attr_setvalueof
t_max_err SetAttributeLong(void *x, t_symbol *name, t_atom_long value) { return ::object_attr_setlong(x, name, value); }

t_max_err SetAttributeFloat(void *x, t_symbol *name, float value) { return ::object_attr_setfloat(x, name, value); }

// Narrows to float before setting, so 0.1 arrives as roughly 0.1000000015.
t_max_err SetAttributeFloatFromDouble(void *x, t_symbol *name, double value)
{
    return ::object_attr_setfloat(x, name, float(value));
}

namespace belvomax {

// The leading :: is essential in these wrappers: an unqualified name would be looked up in
// belvomax first and find the wrapper itself.
t_max_err object_attr_setfloat(void *x, t_symbol *name, float value) { return ::object_attr_setfloat(x, name, value); }

t_max_err object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av)
{
    return ::object_attr_setvalueof(x, name, ac, av);
}

t_max_err object_attr_setdouble_array(void *x, t_symbol *name, long count, double *values)
{
    return ::object_attr_setdouble_array(x, name, count, values);
}

t_max_err object_attr_setfloat_array(void *x, t_symbol *name, long count, float *values)
{
    return ::object_attr_setfloat_array(x, name, count, values);
}

} // namespace belvomax
