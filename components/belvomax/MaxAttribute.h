// Helpers around an object's attributes: the wrapper of one attribute with its
// attribute-attributes, the lists of names and the stored attributes, values as text, posting
// and resetting to defaults.
#pragma once

#include "belvomax/atoms.h"
#include "belvomax/belvomax.h"

#include <string>
#include <vector>

// One attribute object of an object (or of an attribute object: an attribute-attribute), or
// none. Owns nothing; every reading reports problems to the Max window and gives a neutral value.
class MaxAttribute {
public:
    MaxAttribute(void *object, const char *name);
    MaxAttribute(void *object, t_symbol *name);

    t_object *GetObject() const { return attr_; }
    bool IsNull() const { return !attr_; }
    const char *GetName() const;
    t_symbol *GetNameSymbol() const;
    // "int", "float", "symbol" or "unknown"
    const char *GetTypeName() const;

    bool IsGetOpaque() const { return flags() & ATTR_GET_OPAQUE; }
    bool IsSetOpaque() const { return flags() & ATTR_SET_OPAQUE; }
    bool IsGetOpaqueUser() const { return flags() & ATTR_GET_OPAQUE_USER; }
    bool IsSetOpaqueUser() const { return flags() & ATTR_SET_OPAQUE_USER; }

    bool HasAttribute(t_symbol *attrattr) const;
    bool HasCategory() const;
    bool HasDefault() const;
    bool HasDescription() const;
    bool HasDigest() const;
    bool HasLabel() const;
    bool HasMaxValue() const;
    bool HasMinValue() const;
    bool HasOrder() const;
    bool HasUnits() const;

    // The first atom of the attribute-attribute as text (floats with two decimals).
    std::string GetValueOf(t_symbol *attrattr, const std::string &fallback) const;
    std::string GetCategory(const std::string &fallback) const;
    std::string GetDefault(const std::string &fallback) const;
    std::string GetDescription(const std::string &fallback) const;
    std::string GetLabel(const std::string &fallback) const;
    std::string GetMaxValue(const std::string &fallback) const;
    std::string GetMinValue(const std::string &fallback) const;
    std::string GetUnits(const std::string &fallback) const;
    void GetEnumChoices(std::vector<std::string> &choices, const std::string &fallback) const;

    bool IsInvisible() const;
    long GetOrder() const;
    bool CanBeReset() const;
    bool IsBoxAttribute() const;
    bool IsParameterAttribute() const;

private:
    enum class Flag { Absent, Failed, One, Other };
    // an integer attribute-attribute compared with 1; error has one %s for the code's text
    Flag read_flag(t_symbol *attrattr, const char *error, const char *mistyped) const;
    long flags() const;
    t_object *attr_;
};

// Attribute orders of GetAttributeNames.
enum { kAttributesAsRegistered = 0, kAttributesAlphabetical = 1, kAttributesByOrder = 2 };

long GetNumberOfAttributes(void *x);
long GetNumberOfVisibleAttributes(void *x);
void GetAttributeNames(void *x, std::vector<std::string> &names, long order);
void SortAttributeNamesByOrder(void *x, std::vector<std::string> &names);
// Leaves the names of the stored attributes: visible, settable and gettable by the user, not a
// box or parameter attribute, with a value of at least one atom.
void KeepStoredAttributes(void *x, std::vector<std::string> &names);
long GetNumberOfAtomsNeededToStoreAttribute(void *x, const std::string &name);
long GetNumberOfAtomsNeededToStoreAttributes(void *x, const std::vector<std::string> &names);
// The stored attributes in alphabetical order: the state of an object.
void GetStateAttributeNames(void *x, std::vector<std::string> &names);

// The current value of an attribute that must exist: "no attribute <name>" when it does not,
// "<who> : <code> in object_attr_getvalueof (<name>)" as a bug when it cannot be read.
bool ReadAttributeValue(void *x, const std::string &name, belvomax::AtomsOut &value, const char *who);

void ResetAttributeToDefault(void *x, const std::string &name, bool force, bool warn);
void ResetAllAttributesToDefault(void *x);
void PostValueOfAttribute(void *x, const std::string &name);
void PostValueOfAllAttributes(void *x);

// Each atom's text followed by a blank: integers in decimal, floats without trailing zeros
// ("2.", "0.", "2.5"), symbols by name.
void AtomsToText(long ac, const t_atom *av, std::string &text);
void PostAtoms(void *x, long ac, const t_atom *av, const char *label);
void PostDoubles(void *x, const double *values, long count, const char *label);
void PostFloats(void *x, const float *values, long count, const char *label);

t_max_err SetAttributeLong(void *x, t_symbol *name, t_atom_long value);
t_max_err SetAttributeFloat(void *x, t_symbol *name, float value);
t_max_err SetAttributeFloatFromDouble(void *x, t_symbol *name, double value);

namespace belvomax {
// Forwarders to the Max API.
t_max_err object_attr_setfloat(void *x, t_symbol *name, float value);
t_max_err object_attr_setvalueof(void *x, t_symbol *name, long ac, t_atom *av);
t_max_err object_attr_setdouble_array(void *x, t_symbol *name, long count, double *values);
t_max_err object_attr_setfloat_array(void *x, t_symbol *name, long count, float *values);
} // namespace belvomax
