// Text into atoms as a message box reads it, messages sent as text, and attribute arguments
// gathered into a dictionary.
#include "environment.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// An optional sign, digits with at most one point, an optional exponent: "20.", "-3", "1e-3";
// "inf", "nan" and "0x10" stay symbols, as in Max.
bool is_number(const std::string &t, bool *integer)
{
    // Digits on both sides of the point count together, so ".5" and "5." pass while "-" and "."
    // fail for lack of a digit.
    size_t i = 0, digits = 0;
    bool point = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i])))
            ++digits;
        else if (t[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digits)
        return false;
    bool exponent = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '-' || t[j] == '+'))
            ++j;
        size_t start = j;
        while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j])))
            ++j;
        // An exponent mark without digits, as in "1e" or "1e+", makes the whole token a symbol.
        if (j == start)
            return false;
        exponent = true;
        i = j;
    }
    *integer = !point && !exponent;
    // Leftover characters rule a number out: "1.2.3" stops at the second point with i at 3 of 5.
    return i == t.size();
}

// Null text gives no atoms. The text foo 3 "4 5" 2. gives the symbol foo, the long 3, the symbol
// "4 5" and the float 2; a quoted token stays a symbol even if it looks like a number.
std::vector<t_atom> parse(const char *text)
{
    std::vector<t_atom> out;
    const char *p = text ? text : "";
    for (;;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            return out;
        std::string token;
        t_atom a;
        if (*p == '"') { // quoted: one symbol, blanks and all; \" is a quote inside
            for (++p; *p && *p != '"'; ++p) {
                // Other backslashes are kept as they are. Reading p[1] is within bounds, since at
                // worst it is the terminator.
                if (*p == '\\' && (p[1] == '"' || p[1] == '\\'))
                    ++p;
                token += *p;
            }
            // An unclosed quote runs to the end of the text; stepping on there would pass the
            // terminator.
            if (*p == '"')
                ++p;
            atom_setsym(&a, gensym(token.c_str()));
        } else {
            // A quote that is not at the start of a token is an ordinary character here.
            while (*p && !std::isspace(static_cast<unsigned char>(*p)))
                token += *p++;
            bool integer = false;
            if (!is_number(token, &integer))
                atom_setsym(&a, gensym(token.c_str()));
            else if (integer)
                atom_setlong(&a, std::strtoll(token.c_str(), nullptr, 10));
            else
                atom_setfloat(&a, std::strtod(token.c_str(), nullptr));
        }
        out.push_back(a);
    }
}

} // namespace

extern "C" {

t_max_err atom_setparse(long *ac, t_atom **av, const char *parsestr)
{
    if (!ac || !av)
        return MAX_ERR_INVALID_PTR;
    std::vector<t_atom> atoms = parse(parsestr);
    // With no atoms the caller's array pointer is left as it was and only the count changes.
    if (atoms.empty()) {
        *ac = 0;
        return MAX_ERR_NONE;
    }
    char alloc = 0;
    // An array that is already large enough is reused and its *ac left alone, so the count is set
    // again after the copy.
    if (t_max_err e = atom_alloc_array(long(atoms.size()), ac, av, &alloc))
        return e;
    for (size_t i = 0; i < atoms.size(); ++i)
        (*av)[i] = atoms[i];
    *ac = long(atoms.size());
    return MAX_ERR_NONE;
}

t_max_err object_method_parse(void *x, t_symbol *s, const char *parsestr, t_atom *rv)
{
    std::vector<t_atom> atoms = parse(parsestr);
    // The atoms belong to this local vector and are gone once the call returns.
    return object_method_typed(x, s, long(atoms.size()), atoms.empty() ? nullptr : atoms.data(), rv);
}

t_max_err attr_args_dictionary(t_dictionary *d, short ac, t_atom *av)
{
    if (!d || (ac > 0 && !av))
        return MAX_ERR_INVALID_PTR;
    qlnmax::for_each_attr_arg(ac, av, [d](t_symbol *name, long n, t_atom *values) { dictionary_appendatoms(d, name, n, values); });
    return MAX_ERR_NONE;
}

} // extern "C"
