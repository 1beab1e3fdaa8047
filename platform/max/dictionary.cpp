// Dictionaries with ordered keys, atom arrays, the registry of named dictionaries, and the
// dictionary of a box's arguments.
#include "environment.h"

#include <atomic>
#include <cstdio>

// Stores values under symbol keys and keeps track of who frees them. The append calls go through
// put, which replaces or adds an entry, and most of the typed getters go through get, which asks
// the error hook before looking the key up. Atom arrays and dictionaries appended as objects
// belong to their entry and are freed with it, while other values are plain atoms. Named
// dictionaries sit in a registry with its own mutex; the entries themselves have no lock. At the
// end, a box's dictionary is applied to its attributes.
struct _atomarray {
    t_object ob;
    // A pointer because object_alloc hands out zeroed memory and runs no constructor;
    // atomarray_new creates the vector.
    std::vector<t_atom> *atoms;
};

// The header must come first, since pointers are cast between t_object and this type.
struct _dictionary {
    t_object ob;
    struct Entry {
        t_symbol *key;
        t_atom value;
        bool owned; // an atom array or dictionary that the dictionary frees
    };
    // In order of insertion, with each key once, as put looks for an existing entry first.
    std::vector<Entry> *entries;
    t_symbol *registered; // null when not registered
    // Changed under the registry's mutex. It is only a count: dictionary_free doesn't look at it.
    long retained;
};

namespace qlnmax {
namespace {

// Frees the atoms but not objects that they may point to.
void atomarray_free(t_atomarray *x) { delete x->atoms; }

// Made once, on first use. The address matters, as is_a tells types apart by comparing class
// pointers.
t_class *atomarray_class()
{
    static t_class *c = internal_class("atomarray", sizeof(t_atomarray), reinterpret_cast<method>(atomarray_free));
    return c;
}

void dictionary_free(t_dictionary *d);

t_class *dictionary_class()
{
    static t_class *c = internal_class("dictionary", sizeof(t_dictionary), reinterpret_cast<method>(dictionary_free));
    return c;
}

struct Registry {
    std::mutex mutex;
    std::map<t_symbol *, t_dictionary *> named;
    // Atomic because symbol_unique counts it up without taking the mutex.
    std::atomic<unsigned long> next_unique{0};
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

void release_value(_dictionary::Entry &e)
{
    if (e.owned && e.value.a_type == A_OBJ)
        object_free(e.value.a_w.w_obj);
    // Keeps a second release of the same entry from freeing the object again.
    e.owned = false;
}

// Called by object_free, which frees the struct itself afterwards. The name goes first, so no one
// can find the dictionary while its entries are being freed. Nested dictionaries come back here
// through release_value.
void dictionary_free(t_dictionary *d)
{
    dictobj_unregister(d);
    for (auto &e : *d->entries)
        release_value(e);
    delete d->entries;
}

// Matches the exact class and accepts null, which makes it the argument check for most calls
// below.
bool is_a(const t_object *o, t_class *c) { return o && o->o_class == c; }

// Searches from the front, so the cost grows with the number of entries. The result points into
// the vector and is good only until an entry is added or removed.
_dictionary::Entry *entry(t_dictionary *d, t_symbol *key)
{
    if (!d || !key)
        return nullptr;
    for (auto &e : *d->entries)
        if (e.key == key)
            return &e;
    return nullptr;
}

// Takes over an owned value only on success; on an error the caller still has to free it.
t_max_err put(t_dictionary *d, t_symbol *key, const t_atom &v, bool owned)
{
    if (!is_a(&d->ob, dictionary_class()) || !key)
        return MAX_ERR_INVALID_PTR;
    if (_dictionary::Entry *e = entry(d, key)) {
        // Frees the old value but keeps the entry's place: setting "a" again in a, b, c leaves the
        // order a, b, c.
        release_value(*e);
        e->value = v;
        e->owned = owned;
    } else {
        d->entries->push_back({key, v, owned});
    }
    // Takes the object off the alive list, so that free_all_objects doesn't free it ahead of its
    // dictionary.
    if (owned)
        detach_object(v.a_w.w_obj); // lives as long as the entry
    return MAX_ERR_NONE;
}

// The entry's atom, after the error hook; null when there is no such entry.
t_max_err get(const char *call, t_dictionary *d, t_symbol *key, const t_atom **v)
{
    if (!d || !key)
        return MAX_ERR_INVALID_PTR;
    // Asked before the lookup, so an injected error shows even for a key that isn't there.
    if (t_max_err e = injected_error(call, d, key))
        return e;
    _dictionary::Entry *e = entry(d, key);
    if (!e)
        return MAX_ERR_GENERIC;
    *v = &e->value;
    return MAX_ERR_NONE;
}

// A number entry, converted as the atom calls do.
template <typename T>
t_max_err get_number(const char *call, t_dictionary *d, t_symbol *key, T *v, T (*convert)(const t_atom *))
{
    const t_atom *a = nullptr;
    if (t_max_err e = get(call, d, key, &a))
        return e;
    // Symbols and objects aren't converted. The error is the same as for a missing key, so callers
    // can't tell the two apart.
    if (!v || (a->a_type != A_LONG && a->a_type != A_FLOAT))
        return MAX_ERR_GENERIC;
    *v = convert(a);
    return MAX_ERR_NONE;
}

t_max_err keys(const char *call, t_dictionary *d, long *numkeys, t_symbol ***out)
{
    if (!d || !numkeys || !out)
        return MAX_ERR_INVALID_PTR;
    if (t_max_err e = injected_error(call, d, nullptr))
        return e;
    // One pointer more than needed is allocated, so an empty dictionary asks for a non-zero size
    // and doesn't look like a failed allocation. The caller returns the array with
    // dictionary_freekeys; the symbols aren't part of it.
    size_t n = d->entries->size();
    *out = static_cast<t_symbol **>(sysmem_newptr(long(sizeof(t_symbol *) * (n + 1))));
    if (!*out)
        return MAX_ERR_OUT_OF_MEM;
    for (size_t i = 0; i < n; ++i)
        (*out)[i] = (*d->entries)[i].key;
    *numkeys = long(n);
    return MAX_ERR_NONE;
}

} // namespace
} // namespace qlnmax

using namespace qlnmax;

extern "C" {

// Copies the atoms. The caller owns the array until it is appended to a dictionary.
t_atomarray *atomarray_new(long ac, t_atom *av)
{
    auto *x = static_cast<t_atomarray *>(object_alloc(atomarray_class()));
    if (!x)
        return nullptr;
    x->atoms = new std::vector<t_atom>;
    atomarray_setatoms(x, ac, av);
    return x;
}

t_max_err atomarray_setatoms(t_atomarray *x, long ac, t_atom *av)
{
    if (!is_a(reinterpret_cast<t_object *>(x), atomarray_class()))
        return MAX_ERR_INVALID_PTR;
    // A null av or a count of 0 or less gives an empty range, which clears the array.
    x->atoms->assign(av, av + (av && ac > 0 ? ac : 0));
    return MAX_ERR_NONE;
}

// Lends the array's own storage: the caller must not free it, and any change to the array can make
// the pointer stale. atomarray_copyatoms gives a copy instead.
t_max_err atomarray_getatoms(t_atomarray *x, long *ac, t_atom **av)
{
    if (!is_a(reinterpret_cast<t_object *>(x), atomarray_class()) || !ac || !av)
        return MAX_ERR_INVALID_PTR;
    *ac = long(x->atoms->size());
    *av = x->atoms->empty() ? nullptr : x->atoms->data();
    return MAX_ERR_NONE;
}

// The caller owns the copy and frees it. An empty array succeeds with count 0 and a null pointer,
// so null alone doesn't mean failure.
t_max_err atomarray_copyatoms(t_atomarray *x, long *ac, t_atom **av)
{
    if (!is_a(reinterpret_cast<t_object *>(x), atomarray_class()) || !ac || !av)
        return MAX_ERR_INVALID_PTR;
    *ac = long(x->atoms->size());
    *av = nullptr;
    if (x->atoms->empty())
        return MAX_ERR_NONE;
    *av = static_cast<t_atom *>(sysmem_newptr(long(sizeof(t_atom) * x->atoms->size())));
    if (!*av) {
        *ac = 0;
        return MAX_ERR_OUT_OF_MEM;
    }
    std::copy(x->atoms->begin(), x->atoms->end(), *av);
    return MAX_ERR_NONE;
}

t_atom_long atomarray_getsize(t_atomarray *x)
{
    return is_a(reinterpret_cast<t_object *>(x), atomarray_class()) ? t_atom_long(x->atoms->size()) : 0;
}

void atomarray_appendatom(t_atomarray *x, t_atom *a)
{
    if (is_a(reinterpret_cast<t_object *>(x), atomarray_class()) && a)
        x->atoms->push_back(*a);
}

void atomarray_appendatoms(t_atomarray *x, long ac, t_atom *av)
{
    if (is_a(reinterpret_cast<t_object *>(x), atomarray_class()) && av && ac > 0)
        x->atoms->insert(x->atoms->end(), av, av + ac);
}

void atomarray_clear(t_atomarray *x)
{
    if (is_a(reinterpret_cast<t_object *>(x), atomarray_class()))
        x->atoms->clear();
}

long atomisatomarray(t_atom *a) { return a && a->a_type == A_OBJ && is_a(a->a_w.w_obj, atomarray_class()); }

long atomisdictionary(t_atom *a) { return a && a->a_type == A_OBJ && is_a(a->a_w.w_obj, dictionary_class()); }

// The caller owns the result until it is appended to another dictionary.
t_dictionary *dictionary_new(void)
{
    auto *d = static_cast<t_dictionary *>(object_alloc(dictionary_class()));
    if (!d)
        return nullptr;
    d->entries = new std::vector<_dictionary::Entry>;
    d->registered = nullptr;
    d->retained = 0;
    return d;
}

t_max_err dictionary_appendlong(t_dictionary *d, t_symbol *key, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return put(d, key, a, false);
}

t_max_err dictionary_appendfloat(t_dictionary *d, t_symbol *key, double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return put(d, key, a, false);
}

t_max_err dictionary_appendsym(t_dictionary *d, t_symbol *key, t_symbol *v)
{
    t_atom a;
    atom_setsym(&a, v);
    return put(d, key, a, false);
}

// Stores the atom without taking ownership, so an object inside it remains the caller's to free.
t_max_err dictionary_appendatom(t_dictionary *d, t_symbol *key, t_atom *v)
{
    if (!v)
        return MAX_ERR_INVALID_PTR;
    return put(d, key, *v, false);
}

t_max_err dictionary_appendatoms(t_dictionary *d, t_symbol *key, long ac, t_atom *av)
{
    // A single atom is stored bare and any other count as an array: 3 atoms make an array of 3,
    // and 0 atoms an empty one. dictionary_getatoms hides the difference.
    if (ac == 1 && av)
        return put(d, key, *av, false);
    t_atomarray *x = atomarray_new(ac, av);
    if (!x)
        return MAX_ERR_OUT_OF_MEM;
    t_max_err e = dictionary_appendatomarray(d, key, reinterpret_cast<t_object *>(x));
    // The append failed, so the new array has no owner yet and would leak.
    if (e != MAX_ERR_NONE)
        object_free(x);
    return e;
}

t_max_err dictionary_appendatomarray(t_dictionary *d, t_symbol *key, t_object *v)
{
    if (!is_a(v, atomarray_class()))
        return MAX_ERR_INVALID_PTR;
    t_atom a;
    a.a_type = A_OBJ;
    a.a_w.w_obj = v;
    return put(d, key, a, true);
}

t_max_err dictionary_appenddictionary(t_dictionary *d, t_symbol *key, t_object *v)
{
    // A dictionary that held itself would be freed again from within its own free.
    if (!is_a(v, dictionary_class()) || v == reinterpret_cast<t_object *>(d))
        return MAX_ERR_INVALID_PTR;
    t_atom a;
    a.a_type = A_OBJ;
    a.a_w.w_obj = v;
    return put(d, key, a, true);
}

t_max_err dictionary_getlong(t_dictionary *d, t_symbol *key, t_atom_long *v)
{
    return get_number("dictionary_getlong", d, key, v, atom_getlong);
}

t_max_err dictionary_getfloat(t_dictionary *d, t_symbol *key, double *v)
{
    return get_number("dictionary_getfloat", d, key, v, atom_getfloat);
}

t_max_err dictionary_getsym(t_dictionary *d, t_symbol *key, t_symbol **v)
{
    const t_atom *a = nullptr;
    if (t_max_err e = get("dictionary_getsym", d, key, &a))
        return e;
    // Strict: a number is not turned into a symbol.
    if (!v || a->a_type != A_SYM)
        return MAX_ERR_GENERIC;
    *v = a->a_w.w_sym;
    return MAX_ERR_NONE;
}

t_max_err dictionary_getatom(t_dictionary *d, t_symbol *key, t_atom *v)
{
    const t_atom *a = nullptr;
    if (t_max_err e = get("dictionary_getatom", d, key, &a))
        return e;
    if (!v)
        return MAX_ERR_INVALID_PTR;
    *v = *a;
    return MAX_ERR_NONE;
}

// Lends memory that belongs to the dictionary, so the caller must not free it. A bare value is
// shown as a list of one that points at the entry itself, so it goes stale as soon as entries are
// added or removed.
t_max_err dictionary_getatoms(t_dictionary *d, t_symbol *key, long *ac, t_atom **av)
{
    const t_atom *a = nullptr;
    if (t_max_err e = get("dictionary_getatoms", d, key, &a))
        return e;
    if (!ac || !av)
        return MAX_ERR_INVALID_PTR;
    if (atomisatomarray(const_cast<t_atom *>(a)))
        return atomarray_getatoms(reinterpret_cast<t_atomarray *>(a->a_w.w_obj), ac, av);
    *ac = 1;
    *av = const_cast<t_atom *>(a);
    return MAX_ERR_NONE;
}

// The nested dictionary stays owned by its entry; the caller must not free it.
t_max_err dictionary_getdictionary(t_dictionary *d, t_symbol *key, t_object **v)
{
    const t_atom *a = nullptr;
    if (t_max_err e = get("dictionary_getdictionary", d, key, &a))
        return e;
    if (!v || !atomisdictionary(const_cast<t_atom *>(a)))
        return MAX_ERR_GENERIC;
    *v = a->a_w.w_obj;
    return MAX_ERR_NONE;
}

long dictionary_hasentry(t_dictionary *d, t_symbol *key) { return entry(d, key) != nullptr; }

t_atom_long dictionary_getentrycount(t_dictionary *d) { return d ? t_atom_long(d->entries->size()) : 0; }

t_max_err dictionary_getkeys(t_dictionary *d, long *numkeys, t_symbol ***out)
{
    return keys("dictionary_getkeys", d, numkeys, out);
}

// Gives the same insertion order as dictionary_getkeys; only the call name passed to the error
// hook differs.
t_max_err dictionary_getkeys_ordered(t_dictionary *d, long *numkeys, t_symbol ***out)
{
    return keys("dictionary_getkeys_ordered", d, numkeys, out);
}

void dictionary_freekeys(t_dictionary *, long, t_symbol **keys) { sysmem_freeptr(keys); }

t_max_err dictionary_deleteentry(t_dictionary *d, t_symbol *key)
{
    if (!d)
        return MAX_ERR_INVALID_PTR;
    for (auto it = d->entries->begin(); it != d->entries->end(); ++it)
        if (it->key == key) {
            // Release has to come before erase, which drops the entry along with the only note
            // that it was owned. Later entries move up one place, and the return avoids using the
            // stale iterator.
            release_value(*it);
            d->entries->erase(it);
            return MAX_ERR_NONE;
        }
    return MAX_ERR_GENERIC;
}

// Empties the dictionary but leaves its registered name and its count alone.
t_max_err dictionary_clear(t_dictionary *d)
{
    if (!d)
        return MAX_ERR_INVALID_PTR;
    for (auto &e : *d->entries)
        release_value(e);
    d->entries->clear();
    return MAX_ERR_NONE;
}

t_symbol *symbol_unique(void)
{
    char name[48];
    // fetch_add returns the old value, so the first name is "u1". dictobj_register draws on the
    // same counter, so the two don't hand out the same number.
    std::snprintf(name, sizeof name, "u%lu", registry().next_unique.fetch_add(1) + 1);
    return gensym(name);
}

// name is both the wish and the answer: the caller must read it back, as the dictionary may end up
// under another name.
t_max_err dictobj_register(t_dictionary *d, t_symbol **name)
{
    if (!is_a(reinterpret_cast<t_object *>(d), dictionary_class()) || !name)
        return MAX_ERR_INVALID_PTR;
    if (t_max_err e = injected_error("dictobj_register", d, *name))
        return e;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // One name per dictionary: a second call reports the existing name and ignores the one asked
    // for.
    if (d->registered) {
        *name = d->registered;
        return MAX_ERR_NONE;
    }
    t_symbol *n = *name && (*name)->s_name[0] ? *name : nullptr;
    // Runs until a free name turns up. If "foo" is taken and the counter stands at 4, "u5" is
    // tried next, and "u6" if that is taken too.
    while (!n || r.named.count(n)) {
        char text[48];
        std::snprintf(text, sizeof text, "u%lu", r.next_unique.fetch_add(1) + 1);
        n = gensym(text);
    }
    r.named[n] = d;
    d->registered = n;
    *name = n;
    return MAX_ERR_NONE;
}

t_max_err dictobj_unregister(t_dictionary *d)
{
    if (!d)
        return MAX_ERR_INVALID_PTR;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Also the normal case for a dictionary that was never registered; dictionary_free ignores
    // this error.
    if (!d->registered)
        return MAX_ERR_GENERIC;
    r.named.erase(d->registered);
    d->registered = nullptr;
    return MAX_ERR_NONE;
}

t_dictionary *dictobj_findregistered_retain(t_symbol *name)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = name ? r.named.find(name) : r.named.end();
    if (it == r.named.end())
        return nullptr;
    // Counted while the lock is still held. Each successful call should be matched by one
    // dictobj_release.
    ++it->second->retained;
    return it->second;
}

// Lowers the count, not below zero, and doesn't free the dictionary when it reaches zero.
t_max_err dictobj_release(t_dictionary *d)
{
    if (!d)
        return MAX_ERR_INVALID_PTR;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (d->retained <= 0)
        return MAX_ERR_GENERIC;
    --d->retained;
    return MAX_ERR_NONE;
}

// Looks only at the last atom and lends the dictionary without counting a retain.
t_dictionary *object_dictionaryarg(long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return nullptr;
    t_atom *last = av + ac - 1;
    return atomisdictionary(last) ? reinterpret_cast<t_dictionary *>(last->a_w.w_obj) : nullptr;
}

// Only warns, once per unknown key, and still returns success.
t_max_err attr_dictionary_check(void *x, t_dictionary *d)
{
    if (!x || !d)
        return MAX_ERR_INVALID_PTR;
    for (const auto &e : *d->entries)
        if (!find_attribute(x, e.key))
            object_warn(static_cast<t_object *>(x), "dictionary: no attribute \"%s\"", e.key->s_name);
    return MAX_ERR_NONE;
}

// Sets attributes in the order of the entries and skips unknown keys silently;
// attr_dictionary_check is the call that reports them. Errors from single attributes don't stop
// the loop and aren't returned.
t_max_err attr_dictionary_process(void *x, t_dictionary *d)
{
    if (!x || !d)
        return MAX_ERR_INVALID_PTR;
    for (auto &e : *d->entries) {
        if (!find_attribute(x, e.key))
            continue;
        // An array is passed as all its atoms and a plain value as a list of one. Other objects,
        // such as nested dictionaries, are skipped.
        if (atomisatomarray(&e.value)) {
            auto *a = reinterpret_cast<t_atomarray *>(e.value.a_w.w_obj);
            object_attr_setvalueof(x, e.key, long(a->atoms->size()), a->atoms->data());
        } else if (e.value.a_type != A_OBJ) {
            object_attr_setvalueof(x, e.key, 1, &e.value);
        }
    }
    return MAX_ERR_NONE;
}

} // extern "C"
