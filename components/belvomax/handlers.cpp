// The standard handlers: version and dsp status, reset and posting, the pattr and preset
// protocols, the dump outlet with its outputs, and the patcher and thread helpers.
#include "belvomax/handlers.h"

#include "belvomax/MaxAttribute.h"
#include "belvomax/MaxMessage.h"
#include "belvomax/atoms.h"
#include "belvomax/dictionaries.h"
#include "belvomax/dsp_flags.h"

#include <cstring>

using belvomax::AtomsOut;
using belvomax::error_code_text;

namespace {

const t_belvomax_symbols &kw()
{
    if (!_belvomax_symbols)
        belvomax_init();
    return *_belvomax_symbols;
}

t_symbol *s_dumpout()
{
    if (!_common_symbols)
        belvomax_init();
    return _common_symbols->s_dumpout;
}

// The dump outlet without a report.
void *dump_outlet(t_object *x)
{
    t_object *o = nullptr;
    if (!x || object_obex_lookup(x, s_dumpout(), &o) != MAX_ERR_NONE)
        return nullptr;
    return o;
}

bool one_symbol(long ac, const t_atom *av) { return ac == 1 && av && av[0].a_type == A_SYM; }

// The atom as the state holds it: integers, single-precision floats and symbols; false for
// another type.
bool state_atom(const t_atom &in, t_atom &out)
{
    switch (in.a_type) {
    case A_LONG: atom_setlong(&out, in.a_w.w_long); return true;
    case A_FLOAT: atom_setfloat(&out, float(in.a_w.w_float)); return true;
    case A_SYM: atom_setsym(&out, in.a_w.w_sym); return true;
    default: return false;
    }
}

} // namespace

void belvomax_version(t_object *x)
{
    MaxAttribute a(x, "externalversion");
    if (a.IsNull())
        object_error(x, "Couldnt get external version");
    AtomsOut v;
    if (!a.IsNull() && v.read(a.GetObject(), kw().s_label) == MAX_ERR_NONE && v.ac > 0 && v.av &&
        v.av[0].a_type == A_SYM)
        object_post(x, "Version %s", v.av[0].a_w.w_sym->s_name);
    else
        object_post(x, "unknown version");
}

void belvomax_postdspstatus(t_object *x)
{
    // the flags are only there for classes that declared their leading record
    if (!x || !belvomax_class_has_dspflags(object_class(x))) {
        object_error(x, "postdspstatus: this object keeps no dsp flags");
        return;
    }
    const auto *p = reinterpret_cast<const t_belvomax_pxobject *>(x);
    if (p->mute == 1 || p->ob.z_disabled)
        object_post(x, "dsp processing is muted");
    else if (p->bypass == 1)
        object_post(x, "dsp processing is bypassed");
    else
        object_post(x, "dsp processing is enabled");
    object_post(x, sys_getdspstate() ? "dsp is on" : "dsp is off");
}

void belvomax_reset(t_object *x, t_symbol *, long ac, t_atom *av)
{
    if (ac == 0)
        ResetAllAttributesToDefault(x);
    else if (one_symbol(ac, av))
        ResetAttributeToDefault(x, av[0].a_w.w_sym->s_name, false, true);
    else
        ReportInvalidMessage(x, ac, av, "invalid message : reset");
}

void belvomax_reset_all(t_object *x, t_symbol *, long, t_atom *) { ResetAllAttributesToDefault(x); }

void belvomax_postattributes(t_object *x, t_symbol *, long ac, t_atom *av)
{
    if (ac == 0)
        PostValueOfAllAttributes(x);
    else if (one_symbol(ac, av))
        PostValueOfAttribute(x, av[0].a_w.w_sym->s_name);
    else
        ReportInvalidMessage(x, ac, av, "invalid message : postattributes");
}

void ReportInvalidMessage(t_object *x, long ac, const t_atom *av, const char *text)
{
    if (ac > 0 && av) {
        std::string atoms;
        AtomsToText(ac, av, atoms);
        object_error(x, "%s %s", text, atoms.c_str());
    } else {
        object_error(x, "%s ", text);
    }
}

void WarnWithAtoms(t_object *x, long ac, const t_atom *av, const char *label)
{
    std::string atoms;
    AtomsToText(ac, av, atoms);
    object_warn(x, "%s : %s", label ? label : "", atoms.c_str());
}

void PostTexts(t_object *x, const std::vector<std::string> &texts)
{
    for (const std::string &t : texts)
        object_post(x, "%s", t.c_str());
}

t_max_err belvomax_getvalueof(t_object *x, long *ac, t_atom **av)
{
    if (!ac || !av) {
        object_bug(x, "belvomax_getvalueof : there is a problem");
        return MAX_ERR_NONE;
    }
    std::vector<std::string> names;
    GetStateAttributeNames(x, names);
    const long n = GetNumberOfAtomsNeededToStoreAttributes(x, names);
    // the caller's array serves only when it holds all the atoms
    if (*ac > 0 && *av && *ac >= n) {
        object_warn(x, "belvomax_getvalueof : memory passed in");
    } else {
        *av = static_cast<t_atom *>(sysmem_newptrclear(long(sizeof(t_atom)) * (n > 0 ? n : 1)));
        if (!*av) {
            *ac = 0;
            object_error(x, "belvomax_getvalueof : out of memory");
            return MAX_ERR_OUT_OF_MEM;
        }
    }
    *ac = n;
    long stored = 0;
    for (const std::string &name : names) {
        AtomsOut v;
        t_max_err e = v.read(x, gensym(name.c_str()));
        if (e != MAX_ERR_NONE) {
            object_bug(x, "belvomax_getvalueof : %s in object_attr_getvalueof (%s)", error_code_text(e), name.c_str());
            continue;
        }
        if (v.ac < 0 || !v.av) {
            object_bug(x, "belvomax_getvalueof : error in object_attr_getvalueof %s (tmpac=%ld)", name.c_str(), v.ac);
            continue;
        }
        for (long i = 0; i < v.ac; ++i) {
            t_atom a;
            if (!state_atom(v.av[i], a)) {
                object_bug(x, "belvomax_getvalueof : unknown atom type");
                continue;
            }
            if (stored < n) // a value that grew since it was counted is cut, never written past
                (*av)[stored] = a;
            ++stored;
        }
    }
    if (stored != n)
        object_error(x, "%d atoms allocated but %d atoms stored by the pattrstorage", int(n), int(stored));
    return MAX_ERR_NONE;
}

t_max_err belvomax_setvalueof(t_object *x, long ac, t_atom *av)
{
    if (ac <= 0 || !av)
        return MAX_ERR_NONE;
    std::vector<std::string> names;
    GetStateAttributeNames(x, names);
    const long n = GetNumberOfAtomsNeededToStoreAttributes(x, names);
    if (ac != n) {
        object_error(x, "setvalueof error (received %d atoms. %d atoms were expected)", int(ac), int(n));
        return MAX_ERR_NONE;
    }
    // the whole list is read first: nothing is set unless every value is there
    struct Value {
        t_symbol *name;
        std::vector<t_atom> atoms;
        bool complete;
    };
    std::vector<Value> values;
    long at = 0;
    for (const std::string &name : names) {
        long k = GetNumberOfAtomsNeededToStoreAttribute(x, name);
        if (k == 0)
            continue;
        if (at + k > n) {
            object_error(x, "error reading atoms in belvomax_setvalueof");
            return MAX_ERR_NONE;
        }
        Value v{gensym(name.c_str()), std::vector<t_atom>(size_t(k)), true};
        for (long i = 0; i < k; ++i, ++at)
            if (!state_atom(av[at], v.atoms[size_t(i)]))
                v.complete = false;
        if (!v.complete)
            object_warn(x, "unknown atom type in belvomax_setvalueof: %s left unchanged", name.c_str());
        values.push_back(std::move(v));
    }
    for (Value &v : values) {
        if (!v.complete)
            continue;
        t_max_err e = object_attr_setvalueof(x, v.name, long(v.atoms.size()), v.atoms.data());
        if (e != MAX_ERR_NONE)
            object_error(x, "%s in object_attr_setvalueof %s", error_code_text(e), v.name->s_name);
    }
    return MAX_ERR_NONE;
}

void belvomax_preset(t_object *x)
{
    std::vector<std::string> names;
    GetStateAttributeNames(x, names);
    const long n = GetNumberOfAtomsNeededToStoreAttributes(x, names);
    std::vector<t_atom> line(size_t(n) + 3);
    line[0].a_type = A_OBJ;
    line[0].a_w.w_obj = x;
    atom_setsym(&line[1], object_classname(x));
    atom_setsym(&line[2], kw().s_recallpreset);
    long ac = 0;
    t_atom *av = nullptr;
    belvomax_getvalueof(x, &ac, &av);
    if (!av || ac != n || ac == 0) {
        object_error(x, "error in belvomax_preset");
    } else {
        std::copy(av, av + ac, line.begin() + 3);
        void *b = gensym("_preset")->s_thing;
        if (b && object_classname(b) == gensym("binbuf"))
            binbuf_insert(b, nullptr, long(line.size()), line.data());
    }
    if (av)
        sysmem_freeptr(av);
}

void belvomax_recallpreset(t_object *x, t_symbol *, long ac, t_atom *av) { belvomax_setvalueof(x, ac, av); }

void *belvomax_dumpout_new(t_object *x)
{
    void *o = outlet_new(x, nullptr);
    if (o)
        object_obex_store(x, s_dumpout(), static_cast<t_object *>(o));
    return o;
}

void *GetDumpOutlet(t_object *x)
{
    void *o = dump_outlet(x);
    if (!o)
        object_error(x, "no dump outlet");
    return o;
}

void belvomax_dump(t_object *x, t_symbol *, long ac, t_atom *av)
{
    void *o = GetDumpOutlet(x);
    if (!o)
        return;
    if (ac == 0)
        DumpStoredAttributes(x, o);
    else if (av && av[0].a_type == A_SYM)
        DumpAttribute(x, av[0].a_w.w_sym->s_name, o);
    else
        ReportInvalidMessage(x, ac, av, "invalid message : dump");
}

void DumpStoredAttributes(t_object *x, void *outlet)
{
    if (!outlet) {
        object_error(x, "no dump outlet");
        return;
    }
    std::vector<std::string> names;
    GetStateAttributeNames(x, names);
    DumpAllAttributes(x, outlet, names);
}

void DumpAllAttributes(t_object *x, void *outlet, const std::vector<std::string> &names)
{
    if (!outlet) {
        object_error(x, "no dump outlet");
        return;
    }
    const long m = 2 * long(names.size()) + GetNumberOfAtomsNeededToStoreAttributes(x, names);
    std::vector<t_atom> atoms(static_cast<size_t>(m));
    long filled = 0;
    auto put = [&](const t_atom &a) {
        if (filled < m)
            atoms[size_t(filled)] = a;
        ++filled;
    };
    for (const std::string &name : names) {
        AtomsOut v;
        t_max_err e = v.read(x, gensym(name.c_str()));
        if (e != MAX_ERR_NONE) {
            object_bug(x, "DumpAllAttributes : %s in object_attr_getvalueof (%s)", error_code_text(e), name.c_str());
            continue;
        }
        if (v.ac < 1 || !v.av)
            continue;
        t_atom a;
        atom_setsym(&a, gensym(name.c_str()));
        put(a);
        for (long i = 0; i < v.ac; ++i) {
            if (state_atom(v.av[i], a))
                put(a);
            else
                object_warn(x, "unknown atom type in belvomax_dumpattributes");
        }
        atom_setsym(&a, kw().s_comma);
        put(a);
    }
    if (filled == m)
        outlet_list(outlet, nullptr, short(m), atoms.data());
    else
        object_error(x, "%d atoms allocated but %d atoms dumped", int(m), int(filled));
}

void DumpAttribute(t_object *x, const std::string &name, void *outlet)
{
    if (!outlet) {
        object_error(x, "no dump outlet");
        return;
    }
    AtomsOut v;
    if (ReadAttributeValue(x, name, v, "DumpAttribute") && v.ac > 0 && v.av)
        outlet_anything(outlet, gensym(name.c_str()), short(v.ac), v.av);
}

void belvomax_dumpdict(t_object *x, t_symbol *, long ac, t_atom *av)
{
    t_dictionary *d = nullptr;
    if (ac == 0 || !av) {
        d = GetStateDictionary(x);
    } else {
        d = dictionary_new();
        for (long i = 0; d && i < ac; ++i) {
            if (av[i].a_type != A_SYM) {
                ReportInvalidMessage(x, ac, av, "invalid message : dumpdict");
                dictionary_clear(d);
                object_free(d);
                return;
            }
            AppendAttributeToDictionary(x, d, av[i].a_w.w_sym);
        }
    }
    if (!d)
        return;
    DumpDictionary(x, d);
    object_free(d);
}

void DumpDictionary(t_object *x, t_dictionary *d)
{
    if (void *o = dump_outlet(x))
        OutletDictionaryOrReport(x, o, d);
    else
        object_error(x, "no dump outlet");
}

void belvomax_dump_bang(t_object *x)
{
    if (void *o = dump_outlet(x))
        outlet_bang(o);
    else
        object_error(x, "no dump outlet");
}

namespace {
void dump_bang_later(t_object *x, t_symbol *, long, t_atom *) { belvomax_dump_bang(x); }
} // namespace

void belvomax_dump_bang_deferred(t_object *x)
{
    defer_low(x, reinterpret_cast<method>(dump_bang_later), kw().s_none, 0, nullptr);
}

void DumpAnythingFormatted(t_object *x, t_symbol *selector, const char *format, long count, ...)
{
    void *o = dump_outlet(x);
    if (!o)
        return;
    va_list ap;
    va_start(ap, count);
    OutletAnythingFormattedV(o, selector, format, count, ap);
    va_end(ap);
}

void DumpLongs(t_object *x, t_symbol *selector, long count, const t_atom_long *values)
{
    if (void *o = dump_outlet(x))
        OutletLongs(o, selector, count, values);
}

void DumpDoubles(t_object *x, t_symbol *selector, long count, const double *values)
{
    if (void *o = dump_outlet(x))
        OutletDoubles(o, selector, count, values);
}

void DumpFloats(t_object *x, t_symbol *selector, long count, const float *values)
{
    if (void *o = dump_outlet(x))
        OutletFloats(o, selector, count, values);
}

namespace {

t_object *patcher_of(t_object *x)
{
    t_object *p = nullptr;
    if (!x || object_obex_lookup(x, gensym("#P"), &p) != MAX_ERR_NONE)
        return nullptr;
    return p;
}

std::string text_of(t_symbol *s) { return s ? s->s_name : ""; }

} // namespace

std::string GetPatcherTitle(t_object *x)
{
    t_object *p = patcher_of(x);
    return p ? text_of(jpatcher_get_title(p)) : std::string();
}

void SetPatcherTitle(t_object *x, const std::string &title)
{
    if (t_object *p = patcher_of(x))
        jpatcher_set_title(p, gensym(title.c_str()));
}

std::string GetPatcherName(t_object *x)
{
    t_object *p = patcher_of(x);
    return p ? text_of(jpatcher_get_name(p)) : std::string();
}

std::string GetPatcherFilePath(t_object *x)
{
    t_object *p = patcher_of(x);
    return p ? text_of(jpatcher_get_filepath(p)) : std::string();
}

std::string GetPatcherFileName(t_object *x)
{
    t_object *p = patcher_of(x);
    return p ? text_of(jpatcher_get_filename(p)) : std::string();
}

bool IsTimerThread() { return systhread_istimerthread() == 1; }
