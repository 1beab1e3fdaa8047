// The stand-in's own records behind the Max API: classes, objects, attributes, outlets, and the
// process-wide environment that holds them with the queues and the console record.
#pragma once

#include "max/max_host.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct maxclass {
    t_symbol *name = nullptr;
    t_symbol *name_space = nullptr; // null until registered
    method mnew = nullptr;
    short new_type = A_NOTHING;     // A_GIMME or A_NOTHING
    method mfree = nullptr;
    long size = 0;
    bool dsp = false;
    bool keep_memory = false;       // freed objects stay readable until reset (buffer~)
    long flags = 0;
    // registration order, slot 0 the class's own; m_type[0] is A_GIMME, A_NOTHING, A_CANT,
    // A_LONG, A_FLOAT or A_SYM; lookups go through the index
    std::vector<t_messlist> messlist{t_messlist{nullptr, nullptr, {0, 0}}};
    std::map<t_symbol *, size_t> message_index;
    std::vector<t_object *> attributes; // registration order
    const t_messlist *find_method(t_symbol *name) const;
    void add_method(t_symbol *name, method fn, short type);
};

struct outlet {
    t_object *owner;
    int ordinal;                    // creation order
    bool signal;
};

namespace qlnmax {

// An attribute: itself an object (of an internal class). It is stored at an offset of its
// object, or holds its value itself (attribute-attributes, attributes added to one object).
// Its attribute-attributes are attributes of the same kind, in the order they were added.
struct Attribute {
    t_attr header;
    long offset = -1;
    bool holds_value = false;
    std::vector<t_atom> value;
    std::vector<Attribute *> attrs; // owned
    ~Attribute();
    Attribute *find(t_symbol *name) const;
    Attribute *clone() const;
};
Attribute *new_attribute(t_symbol *name, t_symbol *type, long flags);
bool is_attribute(const void *x);

struct ObjectData {
    std::vector<outlet *> outlets;  // creation order
    std::string name;
    // the object's own attributes: copies of its class's made when an attribute-attribute is
    // set on the object, and attributes added to the object alone (owned)
    std::vector<Attribute *> own_attributes;
    std::map<t_symbol *, void *> obex;
    long signal_inlets = 0;
    bool dsp_setup = false;
    ~ObjectData();
};

ObjectData &data(const void *x);
// The attribute of that name as the object sees it: its own, else its class's; for an
// attribute object, its attribute-attribute.
Attribute *find_attribute(const void *x, t_symbol *name);
// What the error hook answers for a call on x about name (MAX_ERR_NONE: go on).
t_max_err injected_error(const char *call, const void *x, t_symbol *name);
// Objects that belong to another for the process (documentation held by a class): they leave
// the live list, so a reset does not free them; object_free still does.
void detach_object(void *x);
t_class *internal_class(const char *name, long size, method mfree);
// The class of patchers ("#P" of objects, and the windows that ui.cpp makes).
t_class *patcher_class();
// Sends "free" to what is attached to x and detaches x everywhere; object_free calls it.
void notify_free(void *x);
void reset_ui();
// A "paint" attribute of x was set: a box redraws.
void attribute_painted(void *x);
// Each "@name values..." group of attribute arguments, the name without its '@'.
void for_each_attr_arg(short ac, t_atom *av, const std::function<void(t_symbol *, long, t_atom *)> &fn);

// The calling thread's context.
Role current_role();
double current_time();
const std::string &current_origin();

void record_post(Level level, const t_object *x, std::string text);
void record_outlet(const outlet *o, t_symbol *s, long ac, const t_atom *av);
void notify_activity();

// Objects alive, in creation order (for reset and the DSP chain).
std::vector<t_object *> live_objects();
void cancel_tasks_for(const void *obj);
void reset_qelems();
void reset_tasks();
void reset_buffers();

// Marks the calling thread as running x's perform routine, for the probe.
class PerformScope {
public:
    explicit PerformScope(const void *x);
    ~PerformScope();
    PerformScope(const PerformScope &) = delete;
    PerformScope &operator=(const PerformScope &) = delete;

private:
    const void *saved_;
};
// Inside, the stand-in serves a block as Max would (a task, a qelem, a post): not counted.
using StandinScope = ProbeExempt;
void probe_note(ProbeEvent e);
bool in_perform();

// Calls a method with the arguments of its kind.
using GimmeFn = void *(*)(void *, t_symbol *, long, t_atom *);
using NoArgFn = void *(*)(void *);

} // namespace qlnmax
