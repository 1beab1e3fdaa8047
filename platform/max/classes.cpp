// Classes with typed methods, their registration by name space, objects and message dispatch.
#include "environment.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace qlnmax {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::pair<t_symbol *, t_symbol *>, t_class *> classes; // (name space, name)
    std::vector<t_object *> objects;                                // alive, creation order
    std::vector<void *> kept;                                       // freed, kept until reset
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

thread_local std::string tl_next_name;

// The argument types after a method's name (or the new method's first type), ended by 0.
short method_kind(short first, va_list rest, const char *name)
{
    short kind = first;
    if (kind == A_GIMME || kind == A_CANT) {
        int next = va_arg(rest, int);
        if (next != 0)
            record_post(Level::Error, nullptr,
                        std::string("class_addmethod: arguments after A_GIMME or A_CANT of ") + name);
        return kind;
    }
    if (kind == A_NOTHING)
        return A_NOTHING;
    record_post(Level::Error, nullptr,
                std::string("class_addmethod: unsupported argument type of ") + name);
    return -1;
}

} // namespace

ObjectData &data(const void *x)
{
    return *static_cast<ObjectData *>(static_cast<const t_object *>(x)->o_data);
}

std::vector<t_object *> live_objects()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.objects;
}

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
        std::vector<t_object *> objs = live_objects();
        if (objs.empty())
            break;
        object_free(objs.front());
    }
    Registry &r = registry();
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

t_class *class_new(const char *name, method mnew, method mfree, long size, method, short type, ...)
{
    t_class *c = new maxclass;
    c->name = gensym(name);
    c->mnew = mnew;
    c->mfree = mfree;
    c->size = std::max<long>(size, long(sizeof(t_object)));
    va_list ap;
    va_start(ap, type);
    c->new_type = type == 0 ? short(A_NOTHING) : method_kind(type, ap, name);
    va_end(ap);
    return c;
}

t_max_err class_addmethod(t_class *c, method m, const char *name, ...)
{
    if (!c || !m || !name)
        return MAX_ERR_INVALID_PTR;
    va_list ap;
    va_start(ap, name);
    short first = short(va_arg(ap, int));
    short kind = method_kind(first, ap, name);
    va_end(ap);
    if (kind < 0)
        return MAX_ERR_GENERIC;
    c->methods[gensym(name)] = {m, kind};
    return MAX_ERR_NONE;
}

t_max_err class_register(t_symbol *name_space, t_class *c)
{
    if (!c || !name_space)
        return MAX_ERR_INVALID_PTR;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto key = std::make_pair(name_space, c->name);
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

method class_method(t_class *c, t_symbol *name)
{
    if (!c)
        return nullptr;
    auto it = c->methods.find(name);
    if (it != c->methods.end())
        return it->second.fn;
    it = c->methods.find(gensym("anything"));
    return it == c->methods.end() ? nullptr : it->second.fn;
}

t_symbol *class_nameget(t_class *c) { return c ? c->name : nullptr; }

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
    auto *x = static_cast<t_object *>(std::calloc(1, size_t(c->size)));
    if (!x)
        return nullptr;
    x->o_class = c;
    x->o_data = new ObjectData;
    static_cast<ObjectData *>(x->o_data)->name.swap(tl_next_name);
    tl_next_name.clear();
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
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = std::find(r.objects.begin(), r.objects.end(), x);
        if (it == r.objects.end())
            return MAX_ERR_INVALID_PTR; // freed twice, or never made by object_alloc
        r.objects.erase(it);
    }
    // a task scheduled for a freed object would call into freed memory
    cancel_tasks_for(x);
    if (x->o_class->mfree)
        reinterpret_cast<NoArgFn>(x->o_class->mfree)(x);
    auto *d = static_cast<ObjectData *>(x->o_data);
    for (outlet *o : d->outlets)
        delete o;
    delete d;
    x->o_data = nullptr;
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
    if (!c && name_space == gensym("box")) {
        std::string why;
        if (load_class(classname, &why))
            c = class_findbyname(name_space, classname);
    }
    if (!c || !c->mnew)
        return nullptr;
    if (c->new_type == A_GIMME)
        return reinterpret_cast<void *(*)(t_symbol *, long, t_atom *)>(c->mnew)(classname, ac, av);
    return reinterpret_cast<void *(*)()>(c->mnew)();
}

t_max_err object_method_typed(void *p, t_symbol *s, long ac, t_atom *av, t_atom *)
{
    if (!p || !s)
        return MAX_ERR_INVALID_PTR;
    auto *x = static_cast<t_object *>(p);
    t_class *c = x->o_class;
    auto it = c->methods.find(s);
    if (it != c->methods.end() && it->second.type != A_CANT) {
        if (it->second.type == A_GIMME)
            reinterpret_cast<GimmeFn>(it->second.fn)(x, s, ac, av);
        else
            reinterpret_cast<NoArgFn>(it->second.fn)(x);
        return MAX_ERR_NONE;
    }
    if (find_attribute(x, s))
        return object_attr_setvalueof(x, s, ac, av);
    auto any = c->methods.find(gensym("anything"));
    if (any != c->methods.end() && any->second.type == A_GIMME) {
        reinterpret_cast<GimmeFn>(any->second.fn)(x, s, ac, av);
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
        for (const auto &m : c->methods)
            if (m.second.type != A_CANT)
                out.push_back({m.first, m.second.type == A_GIMME});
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
        for (const auto &a : c->attributes)
            out.push_back({a.first, reinterpret_cast<Attribute *>(a.second)->type});
    std::sort(out.begin(), out.end(), [](const ClassAttribute &a, const ClassAttribute &b) {
        return std::strcmp(a.name->s_name, b.name->s_name) < 0;
    });
    return out;
}

void name_next_object(const std::string &name) { tl_next_name = name; }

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
    if (o->o_data && !data(o).name.empty())
        return data(o).name;
    return o->o_class->name->s_name;
}

} // namespace qlnmax
