// Classes with typed methods, their registration by name space, objects and message dispatch.
#include "environment.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qlnmax {
namespace {

// Builds classes and objects with named methods on plain C structs. class_new makes a maxclass,
// class_addmethod fills its message list and class_register makes it findable; object_new_typed
// then looks it up and runs its constructor, while object_alloc makes an object's memory and lists
// it as alive. Messages reach an object through object_method_typed or object_method, both of
// which search the class's message list. The registry's mutex guards the class map and the object
// lists, and object_free releases it before running a class's free method, which may free further
// objects. The pending name and patcher are kept per thread.
struct Registry {
    std::mutex mutex;
    std::map<std::pair<t_symbol *, t_symbol *>, t_class *> classes; // (name space, name)
    std::vector<t_object *> objects;                                // alive, creation order
    std::vector<void *> kept;                                       // freed, kept until reset
    std::vector<t_object *> detached;                               // alive, not reset
};

// Made on first use and not deleted, so objects freed while the process is exiting can still lock
// it.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

// One-shot values for the next object_alloc on this thread. Any object takes them, an atom array
// as well as a box, so nothing else may be allocated between setting them and making the intended
// object.
thread_local std::string tl_next_name;
thread_local t_object *tl_next_patcher = nullptr;

// The argument types after a method's name (or the new method's first type), ended by 0.
short method_kind(short first, va_list rest, const char *name)
{
    // The caller must have run va_start already. For the five typed kinds one more int is read,
    // which should be the closing 0; a further type is reported but the first one still counts.
    // A_NOTHING reads no further argument.
    short kind = first;
    if (kind == A_GIMME || kind == A_CANT || kind == A_LONG || kind == A_FLOAT || kind == A_SYM) {
        int next = va_arg(rest, int);
        if (next != 0)
            record_post(Level::Error, nullptr,
                        std::string("class_addmethod: more than one argument type of ") + name);
        return kind;
    }
    if (kind == A_NOTHING)
        return A_NOTHING;
    record_post(Level::Error, nullptr,
                std::string("class_addmethod: unsupported argument type of ") + name);
    // Negative so that class_addmethod can tell it from a type and refuse the method.
    return -1;
}

} // namespace

}  // namespace qlnmax

// Looks up by symbol address, so the name must come from gensym. The result points into messlist,
// and a later add_method that grows the list can leave it dangling.
const t_messlist *maxclass::find_method(t_symbol *n) const
{
    auto it = message_index.find(n);
    return it == message_index.end() ? nullptr : &messlist[it->second];
}

void maxclass::add_method(t_symbol *n, method fn, short type)
{
    t_messlist m{n, fn, {char(type), 0}};
    auto it = message_index.find(n);
    // A second method of the same name replaces the first in its old slot, so the positions held
    // in message_index stay right.
    if (it != message_index.end()) {
        messlist[it->second] = m;
        return;
    }
    // The index is taken before the push, so it is the slot that the new entry is about to fill.
    message_index[n] = messlist.size();
    messlist.push_back(m);
}

namespace qlnmax {

// Needs a live object from object_alloc: o_data is set there and is null again once object_free
// has finished.
ObjectData &data(const void *x)
{
    return *static_cast<ObjectData *>(static_cast<const t_object *>(x)->o_data);
}

// Returns a copy, so the caller can walk it without the lock while objects come and go. The
// pointers in it may be freed in the meantime.
std::vector<t_object *> live_objects()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.objects;
}

// Hands an object over to an owner, such as a dictionary entry. free_all_objects no longer sees
// it, but object_free still finds it in the detached list. An object that isn't in the alive list
// is left as it is.
void detach_object(void *x)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = std::find(r.objects.begin(), r.objects.end(), x);
    if (it == r.objects.end())
        return;
    r.objects.erase(it);
    r.detached.push_back(static_cast<t_object *>(x));
}

// For classes made in C++ code: there is no constructor, so object_new_typed can't make one, and
// the class is not registered under a name.
t_class *internal_class(const char *name, long size, method mfree)
{
    t_class *c = class_new(name, nullptr, mfree, size, nullptr, 0);
    return c;
}

void free_all_objects()
{
    // oldest first: an owner frees what it made (a buffer~ reference) itself; what is left
    // afterwards was leaked by its owner and goes too
    for (;;) {
        // The list is fetched anew each round because freeing one object may free others, which
        // would leave stale pointers in an older copy. object_free unlists the object first, so
        // each round shortens the list.
        std::vector<t_object *> objs = live_objects();
        if (objs.empty())
            break;
        object_free(objs.front());
    }
    Registry &r = registry();
    // Memory of classes with keep_memory goes last, after the free methods of the listed objects
    // have run.
    std::vector<void *> kept;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        kept.swap(r.kept);
    }
    for (void *p : kept)
        std::free(p);
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

t_class *class_new(const char *name, method mnew, method mfree, long size, method, long type, ...)
{
    t_class *c = new maxclass;
    c->name = gensym(name);
    c->mnew = mnew;
    c->mfree = mfree;
    // object_alloc writes the t_object header, so a smaller size is raised to hold it.
    c->size = std::max<long>(size, long(sizeof(t_object)));
    va_list ap;
    va_start(ap, type);
    c->new_type = type == 0 ? short(A_NOTHING) : method_kind(short(type), ap, name);
    va_end(ap);
    // Slot 0 belongs to the constructor; class_messages therefore starts at 1.
    c->messlist[0].m_fun = mnew;
    c->messlist[0].m_type[0] = char(c->new_type);
    return c;
}

t_max_err class_addmethod(t_class *c, method m, const char *name, ...)
{
    if (!c || !m || !name)
        return MAX_ERR_INVALID_PTR;
    va_list ap;
    va_start(ap, name);
    // A short passed through the ellipsis is promoted to int, so it has to be read as one.
    short first = short(va_arg(ap, int));
    short kind = method_kind(first, ap, name);
    va_end(ap);
    if (kind < 0)
        return MAX_ERR_GENERIC;
    // Comes after the type check and before the list is changed, so an injected error leaves the
    // class without the method.
    if (t_max_err e = injected_error("class_addmethod", c, gensym(name)))
        return e;
    c->add_method(gensym(name), m, kind);
    return MAX_ERR_NONE;
}

t_max_err class_register(t_symbol *name_space, t_class *c)
{
    if (!c || !name_space)
        return MAX_ERR_INVALID_PTR;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto key = std::make_pair(name_space, c->name);
    // The first class under a name stays. A refused class keeps its old name_space and is still
    // the caller's.
    if (r.classes.count(key))
        return MAX_ERR_DUPLICATE;
    r.classes[key] = c;
    c->name_space = name_space;
    return MAX_ERR_NONE;
}

t_class *class_findbyname(t_symbol *name_space, t_symbol *classname)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(std::make_pair(name_space, classname));
    return it == r.classes.end() ? nullptr : it->second;
}

// Falls back to the "anything" method, so a non-null result doesn't prove that the class has a
// method of this name. The type isn't checked either, and A_CANT methods are returned too.
method class_method(t_class *c, t_symbol *name)
{
    if (!c)
        return nullptr;
    if (const t_messlist *m = c->find_method(name))
        return m->m_fun;
    const t_messlist *any = c->find_method(gensym("anything"));
    return any ? any->m_fun : nullptr;
}

t_symbol *class_nameget(t_class *c) { return c ? c->name : nullptr; }

long class_getflags(t_class *c) { return c ? c->flags : 0; }

void class_setflags(t_class *c, long flags)
{
    if (c)
        c->flags = flags;
}

t_class *object_class(void *x) { return x ? static_cast<t_object *>(x)->o_class : nullptr; }

// Gives out the class's own list, constructor slot included, not a copy. Adding a method may move
// it.
t_messlist *class_getmesslist(t_class *c, long *count)
{
    if (count)
        *count = c ? long(c->messlist.size()) : 0;
    return c ? c->messlist.data() : nullptr;
}

t_symbol *object_classname(void *x)
{
    return x ? static_cast<t_object *>(x)->o_class->name : nullptr;
}

void *object_alloc(t_class *c)
{
    if (!c)
        return nullptr;
    probe_note(ProbeEvent::StandinAlloc);
    StandinScope serving;
    // Zeroed memory without any C++ constructor, so a struct with C++ members must hold them by
    // pointer and create them itself.
    auto *x = static_cast<t_object *>(std::calloc(1, size_t(c->size)));
    if (!x)
        return nullptr;
    x->o_class = c;
    x->o_data = new ObjectData;
    // The swap moves the pending name into the new object and leaves nothing for the one after it.
    static_cast<ObjectData *>(x->o_data)->name.swap(tl_next_name);
    tl_next_name.clear();
    if (tl_next_patcher) // a box made in a patcher knows it from its constructor on
        static_cast<ObjectData *>(x->o_data)->obex[gensym("#P")] = std::exchange(tl_next_patcher, nullptr);
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.objects.push_back(x);
    return x;
}

t_max_err object_free(void *p)
{
    if (!p)
        return MAX_ERR_INVALID_PTR;
    probe_note(ProbeEvent::StandinAlloc);
    StandinScope serving;
    auto *x = static_cast<t_object *>(p);
    Registry &r = registry();
    {
        // Unlisting comes first and under the lock, so a second call for the same pointer finds it
        // in neither list and returns an error. The lock ends with this block because the free
        // method may call object_free again, and the mutex isn't recursive.
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = std::find(r.objects.begin(), r.objects.end(), x);
        if (it != r.objects.end()) {
            r.objects.erase(it);
        } else {
            auto d = std::find(r.detached.begin(), r.detached.end(), x);
            if (d == r.detached.end())
                return MAX_ERR_INVALID_PTR; // freed twice, or never made by object_alloc
            r.detached.erase(d);
        }
    }
    // a task scheduled for a freed object would call into freed memory
    cancel_tasks_for(x);
    notify_free(x);
    // Runs while o_data is still there, so the free method can still post under the object's name
    // and use its outlets.
    if (x->o_class->mfree)
        reinterpret_cast<NoArgFn>(x->o_class->mfree)(x);
    auto *d = static_cast<ObjectData *>(x->o_data);
    for (outlet *o : d->outlets)
        delete o;
    delete d;
    x->o_data = nullptr;
    // Such memory stays allocated until free_all_objects, so a late read doesn't hit a reused
    // block.
    if (x->o_class->keep_memory) {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.kept.push_back(x);
    } else {
        std::free(x);
    }
    return MAX_ERR_NONE;
}

void *object_new_typed(t_symbol *name_space, t_symbol *classname, long ac, t_atom *av)
{
    t_class *c = class_findbyname(name_space, classname);
    // Only box classes are loaded on demand. The load is expected to register the class, hence the
    // second lookup; if it fails, the reason is dropped and the caller just gets null.
    if (!c && name_space == gensym("box")) {
        std::string why;
        if (load_class(classname, &why))
            c = class_findbyname(name_space, classname);
    }
    if (!c || !c->mnew)
        return nullptr;
    // Only an A_GIMME constructor receives the class name and the atoms.
    if (c->new_type == A_GIMME)
        return reinterpret_cast<void *(*)(t_symbol *, long, t_atom *)>(c->mnew)(classname, ac, av);
    return reinterpret_cast<void *(*)()>(c->mnew)();
}

// Tries the named method, then an attribute of that name, then "anything", and last posts an
// error. An A_CANT method counts as no match here and can be reached through object_method. The
// result atom is not filled.
t_max_err object_method_typed(void *p, t_symbol *s, long ac, t_atom *av, t_atom *)
{
    if (!p || !s)
        return MAX_ERR_INVALID_PTR;
    auto *x = static_cast<t_object *>(p);
    t_class *c = x->o_class;
    const t_messlist *m = c->find_method(s);
    if (m && m->m_type[0] != A_CANT) {
        // Typed methods take just the first atom: "freq 440 2" calls an A_FLOAT method with 440.
        // Without atoms the converters are given null.
        const t_atom *first = ac > 0 && av ? av : nullptr;
        switch (m->m_type[0]) {
        case A_GIMME: reinterpret_cast<GimmeFn>(m->m_fun)(x, s, ac, av); break;
        case A_LONG:
            reinterpret_cast<void *(*)(void *, t_atom_long)>(m->m_fun)(x, atom_getlong(first));
            break;
        case A_FLOAT:
            reinterpret_cast<void *(*)(void *, double)>(m->m_fun)(x, atom_getfloat(first));
            break;
        case A_SYM:
            reinterpret_cast<void *(*)(void *, t_symbol *)>(m->m_fun)(x, atom_getsym(first));
            break;
        default: reinterpret_cast<NoArgFn>(m->m_fun)(x); break;
        }
        return MAX_ERR_NONE;
    }
    if (find_attribute(x, s))
        return object_attr_setvalueof(x, s, ac, av);
    const t_messlist *any = c->find_method(gensym("anything"));
    if (any && any->m_type[0] == A_GIMME) {
        // The original selector is passed on, so the method can see which message arrived.
        reinterpret_cast<GimmeFn>(any->m_fun)(x, s, ac, av);
        return MAX_ERR_NONE;
    }
    object_error(x, "doesn't understand \"%s\"", s->s_name);
    return MAX_ERR_GENERIC;
}

} // extern "C"

namespace qlnmax {

std::vector<ClassMessage> class_messages(t_class *c)
{
    std::vector<ClassMessage> out;
    if (c)
        for (size_t i = 1; i < c->messlist.size(); ++i)
            if (c->messlist[i].m_type[0] != A_CANT)
                out.push_back({c->messlist[i].m_sym, c->messlist[i].m_type[0] != A_NOTHING});
    // by name, not by symbol address: the same class lists the same way in every run
    std::sort(out.begin(), out.end(), [](const ClassMessage &a, const ClassMessage &b) {
        return std::strcmp(a.name->s_name, b.name->s_name) < 0;
    });
    return out;
}

std::vector<ClassAttribute> class_attributes(t_class *c)
{
    std::vector<ClassAttribute> out;
    if (c)
        for (t_object *a : c->attributes)
            out.push_back({reinterpret_cast<Attribute *>(a)->header.name,
                           reinterpret_cast<Attribute *>(a)->header.type});
    std::sort(out.begin(), out.end(), [](const ClassAttribute &a, const ClassAttribute &b) {
        return std::strcmp(a.name->s_name, b.name->s_name) < 0;
    });
    return out;
}

void name_next_object(const std::string &name) { tl_next_name = name; }

void place_next_object(t_object *patcher) { tl_next_patcher = patcher; }

void set_object_name(void *x, const std::string &name)
{
    if (x)
        data(x).name = name;
}

std::string object_name(const void *x)
{
    if (!x)
        return {};
    auto *o = static_cast<const t_object *>(x);
    // Falls back to the class name when no name was set or when o_data is already gone.
    if (o->o_data && !data(o).name.empty())
        return data(o).name;
    return o->o_class->name->s_name;
}

} // namespace qlnmax

// Calls by name without looking at m_type, so it also reaches A_CANT methods. There is no
// "anything" fallback, and null can mean either a missing method or a null result.
extern "C" void *object_method(void *p, t_symbol *s, ...)
{
    if (!p || !s)
        return nullptr;
    auto *x = static_cast<t_object *>(p);
    const t_messlist *m = x->o_class->find_method(s);
    if (!m)
        return nullptr;
    void *a[8];
    va_list ap;
    va_start(ap, s);
    for (void *&v : a)
        v = va_arg(ap, void *); // callers pass pointer-sized values, as Max's do
    va_end(ap);
    using Fn = void *(*)(void *, void *, void *, void *, void *, void *, void *, void *, void *);
    return reinterpret_cast<Fn>(m->m_fun)(x, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}
