// Documentation that a class keeps about itself (description, arguments, inlets, outlets,
// messages), the method registration helpers, the standard registrations of the library's
// messages, the list of a class's messages, and small signal-object helpers.
#pragma once

#include "belvomax/belvomax.h"
#include "max/msp_api.h"

#include <string>
#include <vector>

namespace belvomax {

// The entries live in the class's attribute "classdescription" (which the external declares,
// as it does "classdigest", "classseealso" and "externalversion", each text in its "label").
void class_doc_arg(t_class *c, const char *name, const char *description, const char *type);
// The description of inlet or outlet index of the list "inlets" or "outlets"; the ones skipped
// before it read "not documented"; a description once entered stays.
void class_doc_array_add_description(t_class *c, const char *list, long index, const char *description);
void class_doc_inlet(t_class *c, long index, const char *description);
void class_doc_outlet(t_class *c, long index, const char *description);
void class_doc_method(t_class *c, const char *message, const char *description);
void class_doc_method_arg(t_class *c, const char *message, const char *argname, const char *argtype);

// The documentation entry of that name ("arguments", "inlets", "outlets": atom arrays;
// "methods": a dictionary) of the class description's attribute object, or null.
t_object *class_doc_entry(t_object *description, const char *entry);

// class_addmethod with "error when adding method <name>" on failure; true when added.
bool class_add_nothing(t_class *c, method m, const char *name);
bool class_add_bang(t_class *c, method m);
bool class_add_float(t_class *c, method m);
bool class_add_float_method(t_class *c, method m, const char *name);
bool class_add_int(t_class *c, method m);
bool class_add_long_method(t_class *c, method m, const char *name);
bool class_add_sym_method(t_class *c, method m, const char *name);
bool class_add_gimme_method(t_class *c, method m, const char *name);

// Forwarders to the Max API.
void z_dsp_free(t_pxobject *x);
void *object_alloc(t_class *c);

} // namespace belvomax

// Standard registrations: the library's handlers, documented.
void belvomax_add_methods(t_class *c);
void belvomax_add_exportdict(t_class *c);
void belvomax_add_dumpdict(t_class *c);
void belvomax_add_dump(t_class *c);
void belvomax_add_readdict(t_class *c);
void belvomax_add_reset(t_class *c);
// For classes whose objects start with t_belvomax_pxobject (belvomax/dsp_flags.h) only: the
// class declares that with belvomax_class_declare_dspflags first, else nothing is registered.
void belvomax_add_postdspstatus(t_class *c);
// Standard registrations of the caller's handlers.
void belvomax_add_assist(t_class *c, method m);
void belvomax_add_lookandfeel(t_class *c, method m);
void belvomax_add_postdspstate(t_class *c, method m);
void belvomax_add_anything(t_class *c, method m);
void belvomax_add_fullpacket(t_class *c, method m);
void belvomax_add_window_methods(t_class *c, method open, method close);
void belvomax_add_dblclick(t_class *c, method m);
void belvomax_add_dsp64(t_class *c, method m);
void belvomax_add_dictionary(t_class *c, method m);

// z_dsp_setup and the signal outlets; with noinplace set, marks the object Z_NO_INPLACE and
// gives (void *)1, else the last outlet made (null for none).
void *belvomax_dsp_setup(t_pxobject *x, long inlets, long outlets, bool noinplace);
void belvomax_class_takes_dictionary(t_class *c);

// The names of the class's message table from its first slot (an empty name for a slot without
// one); filtered: without the first slot, empty names, names with "(" and the service messages.
void GetMethodNames(void *x, std::vector<std::string> &names, bool filter);
