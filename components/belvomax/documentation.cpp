// The documentation store of a class, the method registration helpers, the standard
// registrations and the list of message names.
#include "belvomax/documentation.h"

#include "belvomax/atoms.h"
#include "belvomax/dsp_flags.h"
#include "belvomax/handlers.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace belvomax {
namespace {

const char kClassDescription[] = "classdescription";

t_object *description_attr(t_class *c) { return c ? class_attr_get(c, gensym(kClassDescription)) : nullptr; }

// The entry, made on first use when create is set: an atom array, or a dictionary for "methods".
t_object *entry(t_object *description, const char *name, bool create)
{
    if (t_object *e = class_doc_entry(description, name))
        return e;
    if (!create || !description)
        return nullptr;
    t_object *e = std::strcmp(name, "methods") == 0 ? reinterpret_cast<t_object *>(dictionary_new())
                                                      : reinterpret_cast<t_object *>(atomarray_new(0, nullptr));
    if (!e)
        return nullptr;
    if (object_addattr_format(description, name, gensym("object"), 0, "o", e) != MAX_ERR_NONE) {
        object_free(e);
        return nullptr;
    }
    return e;
}

bool add(t_class *c, method m, const char *name, short type)
{
    t_max_err e = type == A_NOTHING ? class_addmethod(c, m, name, 0) : class_addmethod(c, m, name, type, 0);
    if (e != MAX_ERR_NONE) {
        object_post(nullptr, "error when adding method %s", name);
        return false;
    }
    return true;
}

std::mutex g_dspflags_mutex;
std::set<t_class *> g_dspflags_classes;

} // namespace

t_object *class_doc_entry(t_object *description, const char *name)
{
    if (!description || !name)
        return nullptr;
    AtomsOut v;
    if (v.read(description, gensym(name)) != MAX_ERR_NONE || v.ac < 1 || !v.av || v.av[0].a_type != A_OBJ)
        return nullptr;
    return v.av[0].a_w.w_obj;
}

void class_doc_arg(t_class *c, const char *name, const char *description, const char *type)
{
    t_object *d = description_attr(c);
    if (!d) {
        object_post(nullptr, "belvomax::class_doc_arg no %s class attribute", kClassDescription);
        return;
    }
    auto *args = reinterpret_cast<t_atomarray *>(entry(d, "arguments", true));
    t_atom a[3];
    atom_setsym(a, gensym(name));
    atom_setsym(a + 1, gensym(description));
    atom_setsym(a + 2, gensym(type));
    atomarray_appendatoms(args, 3, a);
}

void class_doc_array_add_description(t_class *c, const char *list, long index, const char *description)
{
    t_object *d = description_attr(c);
    if (!d) {
        object_post(nullptr, "belvomax::class_doc_array_add_description no %s class attribute", kClassDescription);
        return;
    }
    auto *arr = reinterpret_cast<t_atomarray *>(entry(d, list, true));
    for (long i = long(atomarray_getsize(arr)); i <= index; ++i) {
        t_atom a;
        atom_setsym(&a, gensym(i == index ? description : "not documented"));
        atomarray_appendatom(arr, &a);
    }
}

void class_doc_inlet(t_class *c, long index, const char *description)
{
    class_doc_array_add_description(c, "inlets", index, description);
}

void class_doc_outlet(t_class *c, long index, const char *description)
{
    class_doc_array_add_description(c, "outlets", index, description);
}

void class_doc_method(t_class *c, const char *message, const char *description)
{
    auto *methods = reinterpret_cast<t_dictionary *>(entry(description_attr(c), "methods", true));
    if (!methods)
        return;
    t_atom a[2];
    atom_setsym(a, gensym(description));
    atom_setlong(a + 1, 0);
    // two atoms, so always an atom array that the arguments are appended to
    dictionary_appendatoms(methods, gensym(message), 2, a);
}

void class_doc_method_arg(t_class *c, const char *message, const char *argname, const char *argtype)
{
    auto *methods = reinterpret_cast<t_dictionary *>(entry(description_attr(c), "methods", false));
    t_atom v;
    if (!methods || dictionary_getatom(methods, gensym(message), &v) != MAX_ERR_NONE || !atomisatomarray(&v))
        return;
    t_atom a[2];
    atom_setsym(a, gensym(argname));
    atom_setsym(a + 1, gensym(argtype));
    atomarray_appendatoms(reinterpret_cast<t_atomarray *>(v.a_w.w_obj), 2, a);
}

bool class_add_nothing(t_class *c, method m, const char *name) { return add(c, m, name, A_NOTHING); }
bool class_add_bang(t_class *c, method m) { return add(c, m, "bang", A_NOTHING); }
bool class_add_float(t_class *c, method m) { return add(c, m, "float", A_FLOAT); }
bool class_add_float_method(t_class *c, method m, const char *name) { return add(c, m, name, A_FLOAT); }
bool class_add_int(t_class *c, method m) { return add(c, m, "int", A_LONG); }
bool class_add_long_method(t_class *c, method m, const char *name) { return add(c, m, name, A_LONG); }
bool class_add_sym_method(t_class *c, method m, const char *name) { return add(c, m, name, A_SYM); }
bool class_add_gimme_method(t_class *c, method m, const char *name) { return add(c, m, name, A_GIMME); }

void z_dsp_free(t_pxobject *x) { ::z_dsp_free(x); }
void *object_alloc(t_class *c) { return ::object_alloc(c); }

} // namespace belvomax

using namespace belvomax;

extern "C" {

void belvomax_class_declare_dspflags(t_class *c)
{
    std::lock_guard<std::mutex> lock(g_dspflags_mutex);
    g_dspflags_classes.insert(c);
}

int belvomax_class_has_dspflags(t_class *c)
{
    std::lock_guard<std::mutex> lock(g_dspflags_mutex);
    return g_dspflags_classes.count(c) != 0;
}

} // extern "C"

namespace {
// a list-of-atoms message that takes an attribute name, documented
void add_attribute_message(t_class *c, method m, const char *name, const char *description)
{
    class_add_gimme_method(c, m, name);
    class_doc_method(c, name, description);
    class_doc_method_arg(c, name, "name of the attribute", "symbol");
}
} // namespace

void belvomax_add_methods(t_class *c)
{
    class_addmethod(c, reinterpret_cast<method>(generatexml), "generatexml", 0);
    class_doc_method(c, "generatexml", "this method is for service use only.");
    class_addmethod(c, reinterpret_cast<method>(belvomax_version), "version", 0);
    class_doc_method(c, "version", "post version of the object to the Max window.");
    add_attribute_message(c, reinterpret_cast<method>(belvomax_postattributes), "postattributes",
                          "post the value of an attribute to Max window. <br/> if no attribute name is "
                          "specified this post the value of all attributes.");
    class_addmethod(c, reinterpret_cast<method>(belvomax_getvalueof), "getvalueof", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(belvomax_setvalueof), "setvalueof", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(belvomax_preset), "preset", 0);
    class_add_gimme_method(c, reinterpret_cast<method>(belvomax_recallpreset), "recallpreset");
    class_doc_method(c, "recallpreset",
                     "this method is provided for compatibility with the Max/MSP <m>preset</m> object. This "
                     "method is called by the preset object when recalling a preset. This should not be used "
                     "in any other situation.");
    belvomax_add_exportdict(c);
    belvomax_add_dumpdict(c);
    belvomax_add_readdict(c);
}

void belvomax_add_exportdict(t_class *c)
{
    class_add_gimme_method(c, reinterpret_cast<method>(belvomax_exportdict), "exportdict");
    class_doc_method(c, "exportdict", "export current state as a JSON file.");
}

void belvomax_add_dumpdict(t_class *c)
{
    class_add_gimme_method(c, reinterpret_cast<method>(belvomax_dumpdict), "dumpdict");
    class_doc_method(c, "dumpdict", "outputs current state as a dictionary (through the dump outlet).");
}

void belvomax_add_dump(t_class *c)
{
    add_attribute_message(c, reinterpret_cast<method>(belvomax_dump), "dump",
                          "dump value of an attribute. <br/> if no attribute-name is specified this will dump "
                          "the value of all attributes.");
}

void belvomax_add_readdict(t_class *c)
{
    class_addmethod(c, reinterpret_cast<method>(belvomax_readdict), "dictionary", A_SYM, 0);
    class_doc_method(c, "readdict", "receives and parses a dictionary (of attributes).");
}

void belvomax_add_postdspstatus(t_class *c)
{
    // the handler reads the flags of t_belvomax_pxobject: only for classes whose objects have them
    if (!belvomax_class_has_dspflags(c)) {
        object_error(nullptr, "postdspstatus needs a class whose objects start with t_belvomax_pxobject");
        return;
    }
    class_addmethod(c, reinterpret_cast<method>(belvomax_postdspstatus), "postdspstatus", 0);
    class_doc_method(c, "postdspstatus", "post information about the dsp status in the Max window.");
}

void belvomax_add_reset(t_class *c)
{
    add_attribute_message(c, reinterpret_cast<method>(belvomax_reset), "reset",
                          "reset one attribute to its default value. <br/> if no attribute name is specified "
                          "this will reset the value of all attributes.");
}

void belvomax_add_assist(t_class *c, method m) { class_addmethod(c, m, "assist", A_CANT, 0); }

void belvomax_add_lookandfeel(t_class *c, method m) { class_add_gimme_method(c, m, "lookandfeel"); }

void belvomax_add_postdspstate(t_class *c, method m)
{
    class_addmethod(c, m, "postdspstate", 0);
    class_doc_method(c, "postdspstate", "post information about the dsp connections.");
}

void belvomax_add_anything(t_class *c, method m) { class_add_gimme_method(c, m, "anything"); }

void belvomax_add_fullpacket(t_class *c, method m) { class_add_gimme_method(c, m, "FullPacket"); }

namespace {
const char kOpenText[] =
    "opens the Graphical User Interface window. (or brings the window to front if it was already opened)";
}

void belvomax_add_window_methods(t_class *c, method open, method close)
{
    class_addmethod(c, open, "open", 0);
    class_doc_method(c, "open", kOpenText);
    class_addmethod(c, open, "dblclick", A_CANT, 0);
    class_doc_method(c, "dblclick", kOpenText);
    class_addmethod(c, close, "wclose", 0);
    class_doc_method(c, "wclose", "closes the Graphical User Interface window.");
}

void belvomax_add_dblclick(t_class *c, method m)
{
    class_addmethod(c, m, "dblclick", A_CANT, 0);
    class_doc_method(c, "dblclick", kOpenText);
}

void belvomax_add_dsp64(t_class *c, method m) { class_addmethod(c, m, "dsp64", A_CANT, 0); }

void belvomax_add_dictionary(t_class *c, method m) { class_addmethod(c, m, "dictionary", A_SYM, 0); }

void *belvomax_dsp_setup(t_pxobject *x, long inlets, long outlets, bool noinplace)
{
    z_dsp_setup(x, inlets);
    void *last = nullptr;
    for (long i = 0; i < outlets; ++i)
        last = outlet_new(x, "signal");
    if (noinplace) {
        x->z_misc |= Z_NO_INPLACE;
        return reinterpret_cast<void *>(1);
    }
    return last;
}

void belvomax_class_takes_dictionary(t_class *c) { class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY); }

void GetMethodNames(void *x, std::vector<std::string> &names, bool filter)
{
    names.clear();
    long n = 0;
    t_messlist *m = class_getmesslist(object_class(x), &n);
    for (long i = 0; m && i < n; ++i)
        names.push_back(m[i].m_sym ? m[i].m_sym->s_name : "");
    if (!filter || names.empty())
        return;
    static const char *const service[] = {
        "classname", "generatexml", "dsp",      "assist",        "dumpout",  "signal",
        "userconnect", "enable",    "refchain", "signal_startprobe", "signal_probevalue", "signal_endprobe",
        "nsiginlets", "sendbox",    "setvalueof", "getvalueof",  "preset",   "recallpreset",
        "dblclick",  "inletinfo",   "readdict"};
    names.erase(names.begin());
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string &s) {
                                   if (s.empty() || s.find('(') != std::string::npos)
                                       return true;
                                   for (const char *n : service)
                                       if (s == n)
                                           return true;
                                   return false;
                               }),
                names.end());
}
