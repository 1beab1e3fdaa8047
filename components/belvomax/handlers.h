// The handlers behind the library's standard messages (version, dsp status, reset, posting,
// pattr and preset protocols, dump, dictionaries, reference page), the dump outlet and its
// output forms, and small patcher, thread and posting helpers.
#pragma once

#include "belvomax/belvomax.h"

#include <cstdarg>
#include <string>
#include <vector>

void generatexml(t_object *x);
void belvomax_version(t_object *x);
void belvomax_postdspstatus(t_object *x);
void belvomax_reset(t_object *x, t_symbol *s, long ac, t_atom *av);
// resets every attribute, whatever it receives
void belvomax_reset_all(t_object *x, t_symbol *s, long ac, t_atom *av);
void belvomax_postattributes(t_object *x, t_symbol *s, long ac, t_atom *av);
// pattr: the stored attributes' atoms in alphabetical order of their names, without names
t_max_err belvomax_getvalueof(t_object *x, long *ac, t_atom **av);
t_max_err belvomax_setvalueof(t_object *x, long ac, t_atom *av);
void belvomax_preset(t_object *x);
void belvomax_recallpreset(t_object *x, t_symbol *s, long ac, t_atom *av);
void belvomax_dump(t_object *x, t_symbol *s, long ac, t_atom *av);
void belvomax_dumpdict(t_object *x, t_symbol *s, long ac, t_atom *av);
void belvomax_exportdict(t_object *x, t_symbol *s, long ac, t_atom *av);
void belvomax_readdict(t_object *x, t_symbol *name);

// The dump outlet, kept in the object's obex under "dumpout".
void *belvomax_dumpout_new(t_object *x);
void *GetDumpOutlet(t_object *x);
void DumpAllAttributes(t_object *x, void *outlet, const std::vector<std::string> &names);
void DumpStoredAttributes(t_object *x, void *outlet);
void DumpAttribute(t_object *x, const std::string &name, void *outlet);
void DumpDictionary(t_object *x, t_dictionary *d);
void belvomax_dump_bang(t_object *x);
void belvomax_dump_bang_deferred(t_object *x);
void DumpAnythingFormatted(t_object *x, t_symbol *selector, const char *format, long count, ...);
void DumpLongs(t_object *x, t_symbol *selector, long count, const t_atom_long *values);
void DumpDoubles(t_object *x, t_symbol *selector, long count, const double *values);
void DumpFloats(t_object *x, t_symbol *selector, long count, const float *values);

void ReportInvalidMessage(t_object *x, long ac, const t_atom *av, const char *text);
void WarnWithAtoms(t_object *x, long ac, const t_atom *av, const char *label);
void PostTexts(t_object *x, const std::vector<std::string> &texts);

std::string GetPatcherTitle(t_object *x);
void SetPatcherTitle(t_object *x, const std::string &title);
std::string GetPatcherName(t_object *x);
std::string GetPatcherFilePath(t_object *x);
std::string GetPatcherFileName(t_object *x);
bool IsTimerThread();
