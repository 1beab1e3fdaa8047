// Attributes stored at an offset of the object, with default or own accessors, their
// attribute-attributes (class-wide and per object), and the "@name values" box arguments.
#include "environment.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qlnmax {
namespace {

using Getter = t_max_err (*)(void *, void *, long *, t_atom **);
using Setter = t_max_err (*)(void *, void *, long, t_atom *);

t_class *attribute_class()
{
    static t_class *c = internal_class("attr_offset", sizeof(Attribute), nullptr);
    return c;
}

char *field(void *x, const Attribute *a) { return static_cast<char *>(x) + a->offset; }

bool is_number(const t_atom &a) { return a.a_type == A_LONG || a.a_type == A_FLOAT; }

t_max_err default_set(void *x, Attribute *a, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return MAX_ERR_GENERIC;
    const t_atom &v = av[0];
    const char *t = a->type->s_name;
    if (std::strcmp(t, "symbol") == 0) {
        if (v.a_type != A_SYM)
            return MAX_ERR_GENERIC;
        // one word, stored at once as on the machines Max runs on: a block may read it
        char *f = field(x, a);
        if (reinterpret_cast<uintptr_t>(f) % alignof(t_symbol *) == 0)
            __atomic_store_n(reinterpret_cast<t_symbol **>(f), v.a_w.w_sym, __ATOMIC_RELAXED);
        else
            std::memcpy(f, &v.a_w.w_sym, sizeof(t_symbol *));
        return MAX_ERR_NONE;
    }
    if (!is_number(v))
        return MAX_ERR_GENERIC;
    // "long" is as wide as t_atom_long, as in Max on 64-bit systems: a 4-byte field behind the
    // default accessors is read and written 8 bytes wide, which its own accessors must avoid
    if (std::strcmp(t, "long") == 0 || std::strcmp(t, "atom_long") == 0) {
        t_atom_long l = atom_getlong(&v);
        std::memcpy(field(x, a), &l, sizeof l);
    } else if (std::strcmp(t, "float32") == 0) {
        float f = float(atom_getfloat(&v));
        std::memcpy(field(x, a), &f, sizeof f);
    } else if (std::strcmp(t, "float64") == 0) {
        double d = atom_getfloat(&v);
        std::memcpy(field(x, a), &d, sizeof d);
    } else {
        return MAX_ERR_GENERIC;
    }
    return MAX_ERR_NONE;
}

t_max_err default_get(void *x, Attribute *a, long *ac, t_atom **av)
{
    char alloc;
    if (atom_alloc_array(1, ac, av, &alloc) != MAX_ERR_NONE)
        return MAX_ERR_OUT_OF_MEM;
    const char *t = a->type->s_name;
    t_atom *out = *av;
    if (std::strcmp(t, "symbol") == 0) {
        t_symbol *s;
        std::memcpy(&s, field(x, a), sizeof s);
        atom_setsym(out, s);
    } else if (std::strcmp(t, "long") == 0 || std::strcmp(t, "atom_long") == 0) {
        t_atom_long l;
        std::memcpy(&l, field(x, a), sizeof l);
        atom_setlong(out, l);
    } else if (std::strcmp(t, "float32") == 0) {
        float f;
        std::memcpy(&f, field(x, a), sizeof f);
        atom_setfloat(out, f);
    } else {
        double d;
        std::memcpy(&d, field(x, a), sizeof d);
        atom_setfloat(out, d);
    }
    *ac = 1;
    return MAX_ERR_NONE;
}

Attribute *class_attribute(t_class *c, const char *name)
{
    if (!c || !name)
        return nullptr;
    auto it = c->attributes.find(gensym(name));
    return it == c->attributes.end() ? nullptr : reinterpret_cast<Attribute *>(it->second);
}

std::vector<t_atom> parse_atoms(t_symbol *type, const char *text)
{
    std::vector<t_atom> atoms;
    std::istringstream in(text ? text : "");
    std::string word;
    bool symbols = type == gensym("symbol");
    while (in >> word) {
        t_atom a;
        char *end = nullptr;
        if (!symbols) {
            long long l = std::strtoll(word.c_str(), &end, 10);
            if (end && *end == '\0') {
                atom_setlong(&a, l);
                atoms.push_back(a);
                continue;
            }
            double d = std::strtod(word.c_str(), &end);
            if (end && *end == '\0') {
                atom_setfloat(&a, d);
                atoms.push_back(a);
                continue;
            }
        }
        atom_setsym(&a, gensym(word.c_str()));
        atoms.push_back(a);
    }
    return atoms;
}

} // namespace

Attribute *find_attribute(const void *x, t_symbol *name)
{
    if (!x)
        return nullptr;
    t_class *c = static_cast<const t_object *>(x)->o_class;
    auto it = c->attributes.find(name);
    return it == c->attributes.end() ? nullptr : reinterpret_cast<Attribute *>(it->second);
}

// The attribute-attribute as the object sees it: its own value, else the class's.
std::vector<t_atom> attr_attribute(const void *x, t_symbol *attr, t_symbol *name)
{
    const ObjectData &d = data(x);
    auto o = d.attr_overrides.find(attr);
    if (o != d.attr_overrides.end()) {
        auto v = o->second.find(name);
        if (v != o->second.end())
            return v->second;
    }
    Attribute *a = find_attribute(x, attr);
    if (a) {
        auto v = a->attrs.find(name);
        if (v != a->attrs.end())
            return v->second;
    }
    return {};
}

std::vector<t_atom> class_attr_attribute(t_class *c, t_symbol *attr, t_symbol *name)
{
    Attribute *a = class_attribute(c, attr ? attr->s_name : nullptr);
    if (!a)
        return {};
    auto v = a->attrs.find(name);
    return v == a->attrs.end() ? std::vector<t_atom>{} : v->second;
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

t_object *attr_offset_new(const char *name, t_symbol *type, long, method mget, method mset, long offset)
{
    // attributes belong to their class for the whole process: not in the list of live objects
    auto *a = new Attribute{};
    a->header.o_class = attribute_class();
    a->name = gensym(name);
    a->type = type ? type : gensym("long");
    a->offset = offset;
    a->get = mget;
    a->set = mset;
    return &a->header;
}

t_max_err class_addattr(t_class *c, t_object *attr)
{
    if (!c || !attr || attr->o_class != attribute_class())
        return MAX_ERR_INVALID_PTR;
    auto *a = reinterpret_cast<Attribute *>(attr);
    if (a->offset < 0 || a->offset >= c->size)
        return MAX_ERR_GENERIC; // a field outside the object
    c->attributes[a->name] = attr;
    return MAX_ERR_NONE;
}

t_max_err class_attr_accessors(t_class *c, const char *attrname, method mget, method mset)
{
    Attribute *a = class_attribute(c, attrname);
    if (!a)
        return MAX_ERR_GENERIC;
    a->get = mget;
    a->set = mset;
    return MAX_ERR_NONE;
}

t_max_err class_attr_addattr_format(t_class *c, const char *attrname, const char *attrattrname,
                                    t_symbol *, long, const char *fmt, ...)
{
    Attribute *a = class_attribute(c, attrname);
    if (!a || !attrattrname || !fmt)
        return MAX_ERR_GENERIC;
    std::vector<t_atom> atoms;
    va_list ap;
    va_start(ap, fmt);
    for (const char *f = fmt; *f; ++f) {
        t_atom v;
        switch (*f) {
        case 's': atom_setsym(&v, va_arg(ap, t_symbol *)); break;
        case 'l': atom_setlong(&v, va_arg(ap, long)); break;
        case 'd':
        case 'f': atom_setfloat(&v, va_arg(ap, double)); break;
        default: va_end(ap); return MAX_ERR_GENERIC;
        }
        atoms.push_back(v);
    }
    va_end(ap);
    a->attrs[gensym(attrattrname)] = atoms;
    return MAX_ERR_NONE;
}

t_max_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *attrattrname,
                                   t_symbol *type, long, const char *text)
{
    Attribute *a = class_attribute(c, attrname);
    if (!a || !attrattrname)
        return MAX_ERR_GENERIC;
    a->attrs[gensym(attrattrname)] = parse_atoms(type, text);
    return MAX_ERR_NONE;
}

t_max_err object_attr_addattr_parse(void *x, const char *attrname, const char *attrattrname,
                                    t_symbol *type, long, const char *text)
{
    if (!x || !attrname || !attrattrname)
        return MAX_ERR_INVALID_PTR;
    if (!find_attribute(x, gensym(attrname)))
        return MAX_ERR_GENERIC;
    data(x).attr_overrides[gensym(attrname)][gensym(attrattrname)] = parse_atoms(type, text);
    return MAX_ERR_NONE;
}

static bool is_attr_name(const t_atom &a)
{
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@';
}

long attr_args_offset(short ac, t_atom *av)
{
    if (!av)
        return 0;
    for (short i = 0; i < ac; ++i)
        if (is_attr_name(av[i]))
            return i;
    return ac < 0 ? 0 : ac;
}

void attr_args_process(void *x, short ac, t_atom *av)
{
    if (!x || !av)
        return;
    short i = short(attr_args_offset(ac, av));
    while (i < ac) {
        t_symbol *name = gensym(av[i].a_w.w_sym->s_name + 1);
        short first = short(i + 1), end = first;
        while (end < ac && !is_attr_name(av[end]))
            ++end;
        if (find_attribute(x, name))
            object_attr_setvalueof(x, name, end - first, av + first);
        else
            object_error(static_cast<t_object *>(x), "unknown attribute \"%s\"", name->s_name);
        i = end;
    }
}

t_max_err object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av)
{
    Attribute *a = find_attribute(x, name);
    if (!a)
        return MAX_ERR_GENERIC;
    if (ac < 0)
        ac = 0;
    if (a->set)
        return reinterpret_cast<Setter>(a->set)(x, a, ac, av);
    return default_set(x, a, ac, av);
}

t_max_err object_attr_getvalueof(void *x, t_symbol *name, long *ac, t_atom **av)
{
    Attribute *a = find_attribute(x, name);
    if (!a)
        return MAX_ERR_GENERIC;
    if (!ac || !av)
        return MAX_ERR_INVALID_PTR;
    if (a->get)
        return reinterpret_cast<Getter>(a->get)(x, a, ac, av);
    return default_get(x, a, ac, av);
}

} // extern "C"
