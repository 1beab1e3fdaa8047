// An object's stored attributes as a Max dictionary: building it, sending it, setting
// attributes from one, applying the dictionary of the creation arguments, and JSON text.
#pragma once

#include "belvomax/belvomax.h"

#include <string>

void AppendAttributeToDictionary(t_object *x, t_dictionary *d, t_symbol *name);
// A new dictionary (the caller frees it) of the stored attributes in alphabetical order.
t_dictionary *GetStateDictionary(t_object *x);
// JSON text of the dictionary's entries in their stored order; true when the file was written.
bool WriteDictionaryAsJson(t_object *x, t_dictionary *d, const char *path);
// JSON values: integers, floats (six decimals; null when not finite), strings escaped; null for
// anything that has no JSON form.
void AtomToJson(const t_atom *a, std::string &text);
void AtomsToJson(long ac, const t_atom *av, std::string &text);
// JSON string of the text, quotes included.
std::string JsonString(const char *text);

bool ReadAttributesFromDictionary(t_object *x, t_dictionary *d);
bool SetAttributeLongFromDictionary(t_object *x, t_dictionary *d, t_symbol *name);
bool SetAttributeSymFromDictionary(t_object *x, t_dictionary *d, t_symbol *name);
bool SetAttributeFloatFromDictionary(t_object *x, t_dictionary *d, t_symbol *name);
bool SetAttributeAtomFromDictionary(t_object *x, t_dictionary *d, t_symbol *name);
bool ProcessDictionaryArgument(t_object *x, long ac, t_atom *av, bool check);
// count entry names (const char *) follow
bool ProcessDictionaryArgumentEntries(t_object *x, long ac, t_atom *av, long count, ...);
// Registers the dictionary under a unique name, sends "dictionary <name>", then empties it.
bool OutletDictionary(void *outlet, t_dictionary *d);
bool OutletDictionaryOrReport(t_object *x, void *outlet, t_dictionary *d);
