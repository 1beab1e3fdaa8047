// Attributes stored at an offset of the object or holding their own value, with default or own
// accessors, their attribute-attributes (attribute objects too, class-wide and per object), and
// the "@name values" box arguments.
#include "environment.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qlnmax {
namespace {

using Getter = t_max_err (*)(void *, void *, long *, t_atom **);
using Setter = t_max_err (*)(void *, void *, long, t_atom *);

// Built on the first call and kept from then on; is_attribute recognises attributes by comparing
// against this one pointer.
t_class *attribute_class()
{
    static t_class *c = internal_class("attr_offset", sizeof(Attribute), nullptr);
    return c;
}

// Meaningful only when holds_value is false: the offset is then a byte distance from the start of
// x, which class_addattr has checked to begin inside the object.
char *field(void *x, const Attribute *a) { return static_cast<char *>(x) + a->offset; }

bool is_number(const t_atom &a) { return a.a_type == A_LONG || a.a_type == A_FLOAT; }

// Stores into the attribute itself or into the object's field, depending on holds_value. For a
// field, the type name decides how many bytes are written. The numeric and pointer writes go
// through memcpy, so the offset needs no particular alignment.
t_max_err default_set(void *x, Attribute *a, long ac, t_atom *av)
{
    if (a->holds_value) {
        // A null av empties the value. A negative ac does not arrive here, because
        // object_attr_setvalueof raises it to 0 first.
        a->value.assign(av, av + (av ? ac : 0));
        return MAX_ERR_NONE;
    }
    // A field takes one atom: with none there is nothing to store, and atoms after the first are
    // ignored.
    if (ac < 1 || !av)
        return MAX_ERR_GENERIC;
    const t_atom &v = av[0];
    const char *t = a->header.type->s_name;
    if (std::strcmp(t, "object") == 0) {
        // a pointer field: an object atom, or 0 to clear it
        t_object *o = nullptr;
        if (v.a_type == A_OBJ)
            o = v.a_w.w_obj;
        else if (!(is_number(v) && atom_getlong(&v) == 0))
            return MAX_ERR_GENERIC;
        std::memcpy(field(x, a), &o, sizeof o);
        return MAX_ERR_NONE;
    }
    // Symbols are not converted from numbers: a long or float atom is refused and the field keeps
    // its old symbol.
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
    // The remaining types are numeric, so a symbol or object atom is turned away before the type
    // name is looked at.
    if (!is_number(v))
        return MAX_ERR_GENERIC;
    // "long" is as wide as t_atom_long, as in Max on 64-bit systems: a 4-byte field behind the
    // default accessors is read and written 8 bytes wide, which its own accessors must avoid
    if (std::strcmp(t, "long") == 0 || std::strcmp(t, "atom_long") == 0) {
        t_atom_long l = atom_getlong(&v);
        std::memcpy(field(x, a), &l, sizeof l);
    } else if (std::strcmp(t, "float32") == 0) {
        // Narrowed to 4 bytes, so a double does not always come back as it went in: 0.1 is read
        // back by default_get as about 0.1000000015.
        float f = float(atom_getfloat(&v));
        std::memcpy(field(x, a), &f, sizeof f);
    } else if (std::strcmp(t, "float64") == 0) {
        double d = atom_getfloat(&v);
        std::memcpy(field(x, a), &d, sizeof d);
    } else {
        // A type name without a branch, such as the "atom" that set_attrattr gives by default,
        // can't be stored in a field; it works only for attributes that hold their value.
        return MAX_ERR_GENERIC;
    }
    return MAX_ERR_NONE;
}

// The counterpart of default_set: copies the attribute's own atoms, or reads one field by its type
// name and wraps it in a single atom. The atoms are copies, so changing them does not change the
// attribute.
t_max_err default_get(void *x, Attribute *a, long *ac, t_atom **av)
{
    if (a->holds_value) {
        // An empty value succeeds with a count of 0 and leaves *av as the caller passed it, so
        // callers must test the count before reading atoms.
        if (a->value.empty()) {
            *ac = 0;
            return MAX_ERR_NONE;
        }
        char alloc;
        if (atom_alloc_array(long(a->value.size()), ac, av, &alloc) != MAX_ERR_NONE)
            return MAX_ERR_OUT_OF_MEM;
        std::copy(a->value.begin(), a->value.end(), *av);
        *ac = long(a->value.size());
        return MAX_ERR_NONE;
    }
    // The flag telling whether an array was allocated is not passed on. A caller therefore does as
    // object_attr_getobj does: start with a null *av and free it afterwards.
    char alloc;
    if (atom_alloc_array(1, ac, av, &alloc) != MAX_ERR_NONE)
        return MAX_ERR_OUT_OF_MEM;
    const char *t = a->header.type->s_name;
    t_atom *out = *av;
    if (std::strcmp(t, "object") == 0) {
        t_object *o;
        std::memcpy(&o, field(x, a), sizeof o);
        atom_setobj(out, o);
    } else if (std::strcmp(t, "symbol") == 0) {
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
        // This last branch reads whatever is left as an 8-byte double, so a new type name needs
        // its own branch both here and in default_set.
        double d;
        std::memcpy(&d, field(x, a), sizeof d);
        atom_setfloat(out, d);
    }
    *ac = 1;
    return MAX_ERR_NONE;
}

// Names are compared as pointers, which works because gensym gives the same symbol for the same
// text. The casts rely on the t_object being at the very start of an Attribute.
Attribute *class_attribute(t_class *c, t_symbol *name)
{
    if (!c || !name)
        return nullptr;
    for (t_object *o : c->attributes)
        if (reinterpret_cast<Attribute *>(o)->header.name == name)
            return reinterpret_cast<Attribute *>(o);
    return nullptr;
}

// Splits the text at white space and makes each word a long if possible, else a double, else a
// symbol. "1 2.5 red" gives the long 1, the double 2.5 and the symbol red; with the type "symbol"
// all three become symbols. Quotes have no special meaning, and null text gives no atoms.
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
            // The number must use up the whole word. For "2.5" strtoll stops at the point and
            // strtod takes over; "12px" stops at the p both times and falls through to a symbol.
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

// Values by format letters: "s" symbol, "l" long, "d"/"f" double, "o" object; false for
// another letter.
bool format_atoms(const char *fmt, va_list ap, std::vector<t_atom> &atoms)
{
    // The letters must match the passed arguments exactly, since va_arg can't check them: "l"
    // needs a long, not a plain int, while a float arrives as a double anyway. After a false
    // return atoms may already hold the values before the unknown letter, and the callers discard
    // them.
    for (const char *f = fmt; *f; ++f) {
        t_atom v;
        switch (*f) {
        case 's': atom_setsym(&v, va_arg(ap, t_symbol *)); break;
        case 'l': atom_setlong(&v, va_arg(ap, long)); break;
        case 'd':
        case 'f': atom_setfloat(&v, va_arg(ap, double)); break;
        case 'o': {
            auto *o = va_arg(ap, t_object *);
            v.a_type = A_OBJ;
            v.a_w.w_obj = o;
            if (o)
                detach_object(o); // held by the attribute from now on
            break;
        }
        default: return false;
        }
        atoms.push_back(v);
    }
    return true;
}

// Sets an attribute-attribute of a, adding it when a has none of that name.
void set_attrattr(Attribute *a, t_symbol *name, t_symbol *type, long flags, std::vector<t_atom> atoms)
{
    // The old values are replaced as a whole, never appended to. Flags are overwritten too, but a
    // null type keeps the type of an existing entry and becomes "atom" for a new one.
    Attribute *aa = a->find(name);
    if (!aa) {
        aa = new_attribute(name, type ? type : gensym("atom"), flags);
        a->attrs.push_back(aa);
    } else {
        if (type)
            aa->header.type = type;
        aa->header.flags = flags;
    }
    aa->value = std::move(atoms);
}

// The object's own copy of its class's attribute, made on first use.
Attribute *own_attribute(void *x, t_symbol *name)
{
    // Copies are searched first, so the class's attribute is cloned at most once per object and
    // name.
    ObjectData &d = data(x);
    for (Attribute *a : d.own_attributes)
        if (a->header.name == name)
            return a;
    Attribute *c = class_attribute(static_cast<t_object *>(x)->o_class, name);
    if (!c)
        return nullptr;
    // Once added, the copy hides the class's attribute in find_attribute, so attribute-attributes
    // set on it affect this object alone. Later changes to the class's attribute no longer reach
    // this object. An attribute with an offset still refers to the same field.
    d.own_attributes.push_back(c->clone());
    return d.own_attributes.back();
}

} // namespace

// An attribute owns its attribute-attributes, and deleting them runs this destructor again for
// anything nested below.
Attribute::~Attribute()
{
    for (Attribute *a : attrs)
        delete a;
}

Attribute *Attribute::find(t_symbol *n) const
{
    for (Attribute *a : attrs)
        if (a->header.name == n)
            return a;
    return nullptr;
}

// A deep copy of the nested attributes, which each copy must own because the destructor deletes
// them. Symbols and objects inside the value atoms are copied as pointers and stay shared. Copying
// the header brings the class pointer along, so is_attribute accepts the copy.
Attribute *Attribute::clone() const
{
    auto *c = new Attribute;
    c->header = header;
    c->offset = offset;
    c->holds_value = holds_value;
    c->value = value;
    for (const Attribute *a : attrs)
        c->attrs.push_back(a->clone());
    return c;
}

// Creates an attribute that holds its own value, with default accessors and no
// attribute-attributes. A null type means "long" here, whereas set_attrattr passes "atom" in that
// case.
Attribute *new_attribute(t_symbol *name, t_symbol *type, long flags)
{
    // attributes belong to their class or object for good: not in the list of live objects
    auto *a = new Attribute;
    a->header.ob.o_class = attribute_class();
    a->header.ob.o_data = nullptr;
    a->header.name = name;
    a->header.type = type ? type : gensym("long");
    a->header.flags = flags;
    a->header.get = nullptr;
    a->header.set = nullptr;
    a->holds_value = true;
    return a;
}

// Reads the class pointer at the start of x, so x must be null or point to something that begins
// with a t_object.
bool is_attribute(const void *x) { return x && static_cast<const t_object *>(x)->o_class == attribute_class(); }

// Deletes the per-object copies and the attributes added to this object; those in the class's list
// are shared and stay.
ObjectData::~ObjectData()
{
    for (Attribute *a : own_attributes)
        delete a;
}

// The order of the lookup gives the precedence. An attribute object is searched for its
// attribute-attributes only; another object is searched for its own attributes first and then for
// those of its class, so that a copy made by own_attribute wins.
Attribute *find_attribute(const void *x, t_symbol *name)
{
    if (!x || !name)
        return nullptr;
    if (is_attribute(x))
        return reinterpret_cast<const Attribute *>(x)->find(name);
    auto *o = static_cast<const t_object *>(x);
    if (o->o_data)
        for (Attribute *a : data(x).own_attributes)
            if (a->header.name == name)
                return a;
    return class_attribute(o->o_class, name);
}

// Returns a copy of the values as this object sees them. A missing attribute, a missing
// attribute-attribute and an empty value all give an empty vector, so a caller can't tell them
// apart.
std::vector<t_atom> attr_attribute(const void *x, t_symbol *attr, t_symbol *name)
{
    Attribute *a = find_attribute(x, attr);
    Attribute *aa = a ? a->find(name) : nullptr;
    return aa ? aa->value : std::vector<t_atom>{};
}

// Looks only at the class, so values overridden on single objects do not show up here.
std::vector<t_atom> class_attr_attribute(t_class *c, t_symbol *attr, t_symbol *name)
{
    Attribute *a = class_attribute(c, attr);
    Attribute *aa = a ? a->find(name) : nullptr;
    return aa ? aa->value : std::vector<t_atom>{};
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

t_object *attr_offset_new(const char *name, t_symbol *type, long flags, method mget, method mset, long offset)
{
    Attribute *a = new_attribute(gensym(name), type, flags);
    // new_attribute starts with a value of its own; from here on the data lives in the object's
    // field instead. A null mget or mset leaves that direction to default_get or default_set.
    a->holds_value = false;
    a->offset = offset;
    a->header.get = mget;
    a->header.set = mset;
    return &a->header.ob;
}

// The class keeps the pointer itself, not a copy, so the attribute must stay alive after this
// call.
t_max_err class_addattr(t_class *c, t_object *attr)
{
    if (!c || !is_attribute(attr))
        return MAX_ERR_INVALID_PTR;
    auto *a = reinterpret_cast<Attribute *>(attr);
    if (!a->holds_value && (a->offset < 0 || a->offset >= c->size))
        return MAX_ERR_GENERIC; // a field outside the object
    // Replacing in place keeps the order in which object_attr_getnames lists the names: adding b
    // again to a, b, c still gives a, b, c.
    for (t_object *&o : c->attributes)
        if (reinterpret_cast<Attribute *>(o)->header.name == a->header.name) {
            o = attr; // the same name again keeps its place
            return MAX_ERR_NONE;
        }
    c->attributes.push_back(attr);
    return MAX_ERR_NONE;
}

// Both accessors are replaced together, and a null one brings back the default for that direction.
// Copies that objects already made through own_attribute keep the accessors they were cloned with.
t_max_err class_attr_accessors(t_class *c, const char *attrname, method mget, method mset)
{
    Attribute *a = class_attribute(c, gensym(attrname));
    if (!a)
        return MAX_ERR_GENERIC;
    a->header.get = mget;
    a->header.set = mset;
    return MAX_ERR_NONE;
}

t_max_err class_attr_addattr_format(t_class *c, const char *attrname, const char *attrattrname,
                                    t_symbol *type, long flags, const char *fmt, ...)
{
    // A null attribute name is passed on as a null symbol, which class_attribute answers with
    // null, so it ends in the same error as an unknown name.
    Attribute *a = class_attribute(c, attrname ? gensym(attrname) : nullptr);
    if (!a || !attrattrname || !fmt)
        return MAX_ERR_GENERIC;
    std::vector<t_atom> atoms;
    va_list ap;
    va_start(ap, fmt);
    bool ok = format_atoms(fmt, ap, atoms);
    va_end(ap);
    if (!ok)
        return MAX_ERR_GENERIC;
    // Reached only when the whole format was read, so an unknown letter leaves the attribute as it
    // was.
    set_attrattr(a, gensym(attrattrname), type, flags, std::move(atoms));
    return MAX_ERR_NONE;
}

t_max_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *attrattrname,
                                   t_symbol *type, long flags, const char *text)
{
    Attribute *a = class_attribute(c, attrname ? gensym(attrname) : nullptr);
    if (!a || !attrattrname)
        return MAX_ERR_GENERIC;
    set_attrattr(a, gensym(attrattrname), type, flags, parse_atoms(type, text));
    return MAX_ERR_NONE;
}

// Like class_attr_addattr_parse but for one object: own_attribute first gives x its own copy, and
// the class and its other objects stay unchanged.
t_max_err object_attr_addattr_parse(void *x, const char *attrname, const char *attrattrname,
                                    t_symbol *type, long flags, const char *text)
{
    if (!x || !attrname || !attrattrname || is_attribute(x))
        return MAX_ERR_INVALID_PTR;
    Attribute *a = own_attribute(x, gensym(attrname));
    if (!a)
        return MAX_ERR_GENERIC;
    set_attrattr(a, gensym(attrattrname), type, flags, parse_atoms(type, text));
    return MAX_ERR_NONE;
}

// Adds an attribute that holds its value to one object or, when x is itself an attribute, an
// attribute-attribute to it.
t_max_err object_addattr_format(void *x, const char *attrname, t_symbol *type, long flags,
                                const char *fmt, ...)
{
    if (!x || !attrname || !fmt)
        return MAX_ERR_INVALID_PTR;
    t_symbol *name = gensym(attrname);
    // Checked before the arguments are read, because format_atoms detaches the objects it takes; a
    // refused duplicate leaves them alone. Names from the class count as duplicates too.
    if (find_attribute(x, name))
        return MAX_ERR_DUPLICATE;
    std::vector<t_atom> atoms;
    va_list ap;
    va_start(ap, fmt);
    bool ok = format_atoms(fmt, ap, atoms);
    va_end(ap);
    if (!ok)
        return MAX_ERR_GENERIC;
    if (is_attribute(x)) {
        set_attrattr(reinterpret_cast<Attribute *>(x), name, type, flags, std::move(atoms));
        return MAX_ERR_NONE;
    }
    Attribute *a = new_attribute(name, type, flags);
    a->value = std::move(atoms);
    data(x).own_attributes.push_back(a);
    return MAX_ERR_NONE;
}

static bool is_attr_name(const t_atom &a)
{
    // A lone "@" also counts as a name, one with empty text after the sign.
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@';
}

// Gives the number of plain arguments before the first "@name". For 440 0.5 @gain 2 it is 2;
// without any name it is ac, so callers can use the result directly as the count of plain
// arguments.
long attr_args_offset(short ac, t_atom *av)
{
    if (!av)
        return 0;
    for (short i = 0; i < ac; ++i)
        if (is_attr_name(av[i]))
            return i;
    return ac < 0 ? 0 : ac;
}

} // extern "C"

void qlnmax::for_each_attr_arg(short ac, t_atom *av, const std::function<void(t_symbol *, long, t_atom *)> &fn)
{
    if (!av)
        return;
    // Starts at the first name, so plain arguments in front are skipped. The arguments 10 @size 3
    // 4 @on start at index 1 and give two calls: size with the two values 3 and 4, then on with
    // none. With a negative ac the offset is 0 and the loop does not run.
    short i = short(attr_args_offset(ac, av));
    while (i < ac) {
        t_symbol *name = gensym(av[i].a_w.w_sym->s_name + 1);
        short first = short(i + 1), end = first;
        while (end < ac && !is_attr_name(av[end]))
            ++end;
        // With a count of 0 the pointer may lie just past the last argument, so fn must not read
        // from it.
        fn(name, end - first, av + first);
        i = end;
    }
}

extern "C" {

void attr_args_process(void *x, short ac, t_atom *av)
{
    if (!x || !av)
        return;
    for_each_attr_arg(ac, av, [x](t_symbol *name, long n, t_atom *values) {
        // An unknown name is reported and skipped, and the names after it are still processed.
        if (find_attribute(x, name))
            object_attr_setvalueof(x, name, n, values);
        else
            object_error(static_cast<t_object *>(x), "unknown attribute \"%s\"", name->s_name);
    });
}

// The common path for setting a value: the typed setters below build atoms and come through here,
// so custom setters and repainting apply to them as well.
t_max_err object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av)
{
    // Asked before the lookup, so an injected failure leaves both the attribute and the box
    // untouched.
    if (t_max_err e = injected_error("object_attr_setvalueof", x, name))
        return e;
    Attribute *a = find_attribute(x, name);
    if (!a)
        return MAX_ERR_GENERIC;
    if (ac < 0)
        ac = 0;
    // The setter also receives the attribute, so one function can serve several of them. It gets
    // the caller's own array and must copy what it wants to keep.
    t_max_err e = a->header.set ? reinterpret_cast<Setter>(a->header.set)(x, a, ac, av) : default_set(x, a, ac, av);
    // an attribute marked "paint" redraws its box
    const Attribute *paint = e == MAX_ERR_NONE ? a->find(gensym("paint")) : nullptr;
    // The mark is looked up on the attribute that was found, so an object's own copy can switch
    // repainting on or off for that object. An empty value or 0 means no repaint, and so does a
    // failed set.
    if (paint && !paint->value.empty() && atom_getlong(&paint->value[0]))
        attribute_painted(x);
    return e;
}

t_max_err object_attr_getvalueof(void *x, t_symbol *name, long *ac, t_atom **av)
{
    if (t_max_err e = injected_error("object_attr_getvalueof", x, name))
        return e;
    Attribute *a = find_attribute(x, name);
    if (!a)
        return MAX_ERR_GENERIC;
    if (!ac || !av)
        return MAX_ERR_INVALID_PTR;
    // A custom getter takes over the whole job, including filling *ac and *av.
    if (a->header.get)
        return reinterpret_cast<Getter>(a->header.get)(x, a, ac, av);
    return default_get(x, a, ac, av);
}

// Gives the object's own copy if it has one, else the attribute shared by the whole class, where a
// change is seen by the other objects too. The result stays owned by the object or class and must
// not be freed.
t_object *object_attr_get(void *x, t_symbol *name)
{
    Attribute *a = find_attribute(x, name);
    return a ? &a->header.ob : nullptr;
}

t_object *class_attr_get(t_class *c, t_symbol *name)
{
    Attribute *a = class_attribute(c, name);
    return a ? &a->header.ob : nullptr;
}

t_max_err object_attr_getnames(void *x, long *count, t_symbol ***names)
{
    if (!x || !count || !names)
        return MAX_ERR_INVALID_PTR;
    std::vector<t_symbol *> out;
    if (is_attribute(x)) {
        for (const Attribute *a : reinterpret_cast<Attribute *>(x)->attrs)
            out.push_back(a->header.name);
    } else {
        for (t_object *o : static_cast<t_object *>(x)->o_class->attributes)
            out.push_back(reinterpret_cast<Attribute *>(o)->header.name);
        // An own attribute may be a clone of one of the class, already listed under the same name;
        // the search keeps it from appearing twice.
        for (const Attribute *a : data(x).own_attributes)
            if (std::find(out.begin(), out.end(), a->header.name) == out.end())
                out.push_back(a->header.name);
    }
    *count = long(out.size());
    *names = static_cast<t_symbol **>(sysmem_newptr(long(sizeof(t_symbol *) * (out.size() + 1))));
    // The request has one slot more than there are names, so its size is above zero even for an
    // object without attributes.
    if (!*names) {
        *count = 0;
        return MAX_ERR_OUT_OF_MEM;
    }
    std::copy(out.begin(), out.end(), *names);
    return MAX_ERR_NONE;
}

// The atom lives on this stack frame, so a custom setter must copy the value and not keep the
// pointer.
t_max_err object_attr_setlong(void *x, t_symbol *name, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return object_attr_setvalueof(x, name, 1, &a);
}

t_max_err object_attr_setfloat(void *x, t_symbol *name, t_atom_float v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return object_attr_setvalueof(x, name, 1, &a);
}

t_max_err object_attr_setsym(void *x, t_symbol *name, t_symbol *v)
{
    t_atom a;
    atom_setsym(&a, v);
    return object_attr_setvalueof(x, name, 1, &a);
}

t_max_err object_attr_setobj(void *x, t_symbol *name, t_object *v)
{
    t_atom a;
    atom_setobj(&a, v);
    return object_attr_setvalueof(x, name, 1, &a);
}

// Anything but an object in the first atom gives null, the same as a failed read.
t_object *object_attr_getobj(void *x, t_symbol *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    t_object *o = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) == MAX_ERR_NONE && ac > 0 && av[0].a_type == A_OBJ)
        o = av[0].a_w.w_obj;
    // Frees the atom array whatever the outcome was; the object it pointed to is not affected.
    if (av)
        sysmem_freeptr(av);
    return o;
}

// A count of 0 is allowed and passes no atoms: an attribute holding its value becomes empty, while
// a field behind default_set refuses it with MAX_ERR_GENERIC.
t_max_err object_attr_setdouble_array(void *x, t_symbol *name, long count, double *vals)
{
    if (count < 0 || (count > 0 && !vals))
        return MAX_ERR_INVALID_PTR;
    std::vector<t_atom> atoms(static_cast<size_t>(count));
    atom_setdouble_array(count, atoms.data(), count, vals);
    return object_attr_setvalueof(x, name, count, atoms.data());
}

t_max_err object_attr_setfloat_array(void *x, t_symbol *name, long count, float *vals)
{
    if (count < 0 || (count > 0 && !vals))
        return MAX_ERR_INVALID_PTR;
    std::vector<t_atom> atoms(static_cast<size_t>(count));
    atom_setfloat_array(count, atoms.data(), count, vals);
    return object_attr_setvalueof(x, name, count, atoms.data());
}

t_max_err symbolarray_sort(long ac, t_symbol **av)
{
    if (ac > 0 && !av)
        return MAX_ERR_INVALID_PTR;
    // Order is by character code, so "Zoo" comes before "apple". Symbols are read through s_name,
    // so the array must not contain null pointers.
    if (ac > 1)
        std::sort(av, av + ac, [](const t_symbol *a, const t_symbol *b) {
            return std::strcmp(a->s_name, b->s_name) < 0;
        });
    return MAX_ERR_NONE;
}

} // extern "C"
