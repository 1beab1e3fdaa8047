// The reference page: the class's documentation and an instance's stored attributes laid out
// as a c74object page, with every text escaped for XML.
#include "belvomax/MaxXmlDocumentation.h"

#include "belvomax/MaxAttribute.h"
#include "belvomax/atoms.h"
#include "belvomax/documentation.h"
#include "belvomax/markup.h"
#include "belvomax/settings.h"

#include <algorithm>
#include <fstream>

using belvomax::xml_attribute;
using belvomax::xml_content;

namespace {

// One tab per nesting level of the page. n must not be negative, as the cast to size_t would turn
// it into an enormous length.
std::string tabs(int n) { return std::string(size_t(n), '\t'); }

// An atom that is not a symbol, or one with a null symbol, reads as an empty string, so callers
// can pass whatever the class stored without testing the type first.
std::string symbol_text(const t_atom &a) { return a.a_type == A_SYM && a.a_w.w_sym ? a.a_w.w_sym->s_name : ""; }

} // namespace

// The initial values let Write run without any setter call. The instance pointer is kept as it is,
// with no reference taken, so the instance must outlive this object.
MaxXmlDocumentation::MaxXmlDocumentation(t_object *instance)
    : x_(instance), order_(kAttributesAlphabetical), stylesheet_("./_c74_ref.xsl"),
      copyright_(belvomax::GetCopyrightText())
{
}

// The lookup goes through the class and not the instance, since "classdescription" is read with
// class_attr_get. The reader argument serves only the console message, naming the public method
// that failed. The result may be null, and what it points to depends on the entry: list_of treats
// it as an atom array, getObjectMethodsDescription as a dictionary. Neither frees it.
t_object *MaxXmlDocumentation::description_entry(const char *entry, const char *reader) const
{
    t_object *d = class_attr_get(object_class(x_), gensym("classdescription"));
    if (!d) {
        object_post(nullptr, "MaxXmlDocumentation::%s no %s class attribute", reader, "classdescription");
        return nullptr;
    }
    return belvomax::class_doc_entry(d, entry);
}

// A missing entry and an unreadable array both give an empty list. Atoms that are not symbols
// still take a slot, as empty strings, which keeps positions intact for GetObjectListOfArguments,
// where position decides the meaning.
std::vector<std::string> MaxXmlDocumentation::list_of(const char *entry, const char *reader) const
{
    std::vector<std::string> out;
    long ac = 0;
    t_atom *av = nullptr;
    t_object *e = description_entry(entry, reader);
    // atomarray_getatoms lends a pointer into the array instead of allocating, so av must not be
    // freed and is used only while the entry exists.
    if (e && atomarray_getatoms(reinterpret_cast<t_atomarray *>(e), &ac, &av) == MAX_ERR_NONE)
        for (long i = 0; i < ac; ++i)
            out.push_back(symbol_text(av[i]));
    return out;
}

// The position in the result is the inlet's index, which Write puts out as the id, counting from
// 0.
std::vector<std::string> MaxXmlDocumentation::GetObjectListOfInletsDescription() const
{
    return list_of("inlets", "GetObjectListOfInletsDescription");
}

std::vector<std::string> MaxXmlDocumentation::GetObjectListOfOutletsDescription() const
{
    return list_of("outlets", "GetObjectListOfOutletsDescription");
}

// Cuts one flat list into name, description and type. The three vectors always end with equal
// lengths, which lets Write walk them with a single index.
void MaxXmlDocumentation::GetObjectListOfArguments(std::vector<std::string> &names,
                                                   std::vector<std::string> &descriptions,
                                                   std::vector<std::string> &types) const
{
    names.clear();
    descriptions.clear();
    types.clear();
    // With seven strings the loop below takes the groups starting at 0 and 3, then stops at 6
    // because 6 + 2 is not below 7: two arguments result and the seventh string is dropped.
    std::vector<std::string> all = list_of("arguments", "GetObjectListOfArguments");
    // whole threes only: an incomplete last argument is left out
    for (size_t i = 0; i + 2 < all.size(); i += 3) {
        names.push_back(all[i]);
        descriptions.push_back(all[i + 1]);
        types.push_back(all[i + 2]);
    }
}

// Each key of the "methods" dictionary is a message name and its value an atom array. Atom 0 is
// the description, and the (name, type) pairs start at atom 2.
std::vector<MaxXmlDocumentation::MethodDescription> MaxXmlDocumentation::getObjectMethodsDescription() const
{
    std::vector<MethodDescription> out;
    auto *d = reinterpret_cast<t_dictionary *>(description_entry("methods", "getObjectMethodsDescription"));
    long n = 0;
    t_symbol **keys = nullptr;
    // The cast above keeps a null pointer null, so a missing entry is caught here before the
    // dictionary call. No keys are held on this return.
    if (!d || dictionary_getkeys_ordered(d, &n, &keys) != MAX_ERR_NONE)
        return out;
    for (long k = 0; k < n; ++k) {
        MethodDescription m;
        t_atom v;
        // An entry that is not an object is still pushed below, with an empty name and no
        // arguments.
        if (dictionary_getatom(d, keys[k], &v) == MAX_ERR_NONE && v.a_type == A_OBJ) {
            m.name = keys[k]->s_name;
            long ac = 0;
            t_atom *av = nullptr;
            if (atomisatomarray(&v) &&
                atomarray_getatoms(reinterpret_cast<t_atomarray *>(v.a_w.w_obj), &ac, &av) == MAX_ERR_NONE) {
                if (ac > 0)
                    m.description = symbol_text(av[0]);
                // Slot j takes atoms 2j and 2j + 1, and slot 0 stays empty because atom 0 is the
                // description. Six atoms give three slots: slot 1 reads atoms 2 and 3, slot 2
                // reads atoms 4 and 5. An odd last atom is ignored, and fewer than four atoms
                // leave no argument.
                m.arguments.resize(size_t(ac / 2));
                for (long j = 1; j < ac / 2; ++j)
                    m.arguments[size_t(j)] = {symbol_text(av[2 * j]), symbol_text(av[2 * j + 1])};
            }
        }
        out.push_back(std::move(m));
    }
    // The key array was allocated by dictionary_getkeys_ordered and must go back through its own
    // free call. The names were copied into strings before this.
    dictionary_freekeys(d, n, keys);
    return out;
}

// Class texts such as the digest are kept as labels of attributes, so they are reached through
// MaxAttribute. A missing attribute gives an empty string.
std::string MaxXmlDocumentation::label_of(const char *attribute) const
{
    MaxAttribute a(x_, attribute);
    return a.IsNull() ? std::string() : a.GetLabel("");
}

// Each mention of the class name in the text is wrapped in an o element before Write passes the
// whole text to xml_content.
std::string MaxXmlDocumentation::GetDescription() const
{
    std::string text = label_of("classdescription");
    std::string name = object_classname(x_)->s_name;
    ReplaceAll(text, name, "<o>" + name + "</o>");
    return text;
}

std::string MaxXmlDocumentation::GetDigest() const { return label_of("classdigest"); }

// The version is the "label" attribute of the "externalversion" attribute object. Anything but a
// symbol in the first atom, or a failed read, leads to the fallback text. AtomsOut frees the atoms
// on both returns, so the symbol's text is copied into the result first.
std::string MaxXmlDocumentation::GetVersion() const
{
    MaxAttribute a(x_, "externalversion");
    belvomax::AtomsOut v;
    if (!a.IsNull() && v.read(a.GetObject(), gensym("label")) == MAX_ERR_NONE && v.ac > 0 && v.av &&
        v.av[0].a_type == A_SYM)
        return v.av[0].a_w.w_sym->s_name;
    return "unknown version";
}

std::vector<std::string> MaxXmlDocumentation::GetSeeAlso() const
{
    std::string text = label_of("classseealso");
    // Spaces are removed before the split, so "foo, bar" becomes "foo,bar" and then the two names
    // "foo" and "bar". A name that contains a space is joined together.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
        out.push_back(text.substr(from, comma - from));
    // The text after the last comma has no comma to end it, so it is added here. n commas
    // therefore give n + 1 names.
    out.push_back(text.substr(from));
    return out;
}

std::string MaxXmlDocumentation::GetPath() const
{
    std::string name = object_classname(x_)->s_name;
    // the class name becomes a file name: nothing that leads elsewhere
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos)
        return {};
    return belvomax::GetDocumentationFolder() + "/" + name + ".maxref.xml";
}

// Writes two levels: the instance's stored attributes, then inside each one the attributes of that
// attribute object itself.
void MaxXmlDocumentation::write_attributes(std::ostream &out) const
{
    std::vector<std::string> names;
    // order_ applies to this outer list only; the inner list is always alphabetical.
    GetAttributeNames(x_, names, order_);
    KeepStoredAttributes(x_, names);
    out << tabs(1) << "<!--ATTRIBUTES-->\n" << tabs(1) << "<attributelist>\n";
    for (const std::string &name : names) {
        MaxAttribute a(x_, name.c_str());
        std::string label = a.GetLabel("");
        // Without a description of its own, the attribute repeats its label, so the description
        // element has the same text as the digest.
        std::string description = a.HasDescription() ? a.GetDescription("") : label;
        out << tabs(2) << "<attribute name=\"" << xml_attribute(name) << "\" get=\"" << (a.IsGetOpaqueUser() ? 0 : 1)
            << "\" set=\"" << (a.IsSetOpaqueUser() ? 0 : 1) << "\" type=\"" << xml_attribute(a.GetTypeName())
            << "\" size=\"1\">\n";
        out << tabs(3) << "<digest>\n" << tabs(4) << xml_content(label) << "\n" << tabs(3) << "</digest>\n";
        out << tabs(3) << "<description>\n"
            << tabs(4) << xml_content(description) << "\n"
            << tabs(3) << "</description>\n";
        out << tabs(3) << "<attributelist>\n";
        std::vector<std::string> attrattrs;
        GetAttributeNames(a.GetObject(), attrattrs, kAttributesAlphabetical);
        for (const std::string &aname : attrattrs) {
            // These two are left out of the inner list, as the page has digest and description
            // elements for them above.
            if (aname == "description" || aname == "digest")
                continue;
            MaxAttribute aa(a.GetObject(), aname.c_str());
            std::string value;
            if (aname == "enumvals") {
                std::vector<std::string> choices;
                // The choices are asked of the attribute as a list and joined with blanks: "a" and
                // "b" give "a b " and TrimRight then drops the last blank.
                a.GetEnumChoices(choices, "");
                for (const std::string &c : choices)
                    value += c + " ";
            } else {
                value = a.GetValueOf(gensym(aname.c_str()), "");
            }
            TrimRight(value);
            out << tabs(4) << "<attribute name=\"" << xml_attribute(aname) << "\" get=\""
                << (aa.IsGetOpaqueUser() ? 0 : 1) << "\" set=\"" << (aa.IsSetOpaqueUser() ? 0 : 1) << "\" type=\""
                << xml_attribute(aa.GetTypeName()) << "\" value=\"" << xml_attribute(value) << "\" />\n";
        }
        out << tabs(3) << "</attributelist>\n" << tabs(2) << "</attribute>\n\n";
    }
    out << tabs(1) << "</attributelist>\n\n";
}

bool MaxXmlDocumentation::Write()
{
    std::string path = GetPath();
    std::ofstream out;
    // An empty path must not reach open. Both failures then share one report, which names the bare
    // file when no path could be formed.
    if (!path.empty())
        out.open(path, std::ios::out | std::ios::trunc);
    if (path.empty() || !out) {
        object_error(x_, "could not create %s",
                     path.empty() ? (std::string(object_classname(x_)->s_name) + ".maxref.xml").c_str() : path.c_str());
        return false;
    }
    const std::string name = object_classname(x_)->s_name;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n";
    out << "<?xml-stylesheet href=\"" << xml_attribute(stylesheet_) << "\" type=\"text/xsl\"?>\n\n";
    out << "<c74object name=\"" << xml_attribute(name) << "\">\n";
    out << tabs(1) << "<digest>\n" << tabs(2) << xml_content(GetDigest()) << "\n" << tabs(1) << "</digest>\n";
    out << tabs(1) << "<description>\n"
        << tabs(2) << xml_content(GetDescription()) << "\n"
        << tabs(1) << "</description>\n\n";

    out << tabs(1) << "<!--METADATA-->\n" << tabs(1) << "<metadatalist>\n";
    const std::pair<const char *, std::string> metadata[] = {
        {"author", belvomax::GetAuthorText()}, {"copyright", copyright_}, {"version", GetVersion()}};
    for (const auto &m : metadata)
        out << tabs(2) << "<metadata name=\"" << m.first << "\">\n"
            << tabs(2) << xml_content(m.second) << "\n"
            << tabs(2) << "</metadata>\n";
    out << tabs(1) << "</metadatalist>\n\n";

    // Inlets and outlets differ only in their tags and texts, so one table drives the same loop
    // for both. The texts are fetched while the table is built.
    const struct {
        const char *comment, *list, *item;
        std::vector<std::string> texts;
    } ports[] = {{"INLETS", "inletlist", "inlet", GetObjectListOfInletsDescription()},
                 {"OUTLETS", "outletlist", "outlet", GetObjectListOfOutletsDescription()}};
    for (const auto &p : ports) {
        out << tabs(1) << "<!--" << p.comment << "-->\n" << tabs(1) << "<" << p.list << ">\n";
        for (size_t i = 0; i < p.texts.size(); ++i)
            out << tabs(2) << "<" << p.item << " id=\"" << i << "\" name=\"" << xml_attribute(p.texts[i]) << "\">\n"
                << tabs(3) << "<digest>\n"
                << tabs(3) << "</digest>\n"
                << tabs(3) << "<description>\n"
                << tabs(4) << xml_content(p.texts[i]) << "\n"
                << tabs(3) << "</description>\n"
                << tabs(2) << "</" << p.item << ">\n";
        out << tabs(1) << "</" << p.list << ">\n\n";
    }

    std::vector<std::string> names, descriptions, types;
    GetObjectListOfArguments(names, descriptions, types);
    out << tabs(1) << "<!--ARGUMENTS-->\n" << tabs(1) << "<objarglist>\n";
    for (size_t i = 0; i < names.size(); ++i)
        out << tabs(2) << "<objarg name=\"" << xml_attribute(names[i]) << "\" type=\"" << xml_attribute(types[i])
            << "\" optional=\"1\"> \n"
            << tabs(3) << "<digest>\n"
            << tabs(3) << "</digest>\n"
            << tabs(3) << "<description>\n"
            << tabs(3) << xml_content(descriptions[i]) << "\n"
            << tabs(3) << "</description>\n"
            << tabs(2) << "</objarg>\n";
    out << tabs(1) << "</objarglist>\n\n";

    write_attributes(out);

    out << tabs(1) << "<!--MESSAGES-->\n" << tabs(1) << "<methodlist>\n";
    for (const MethodDescription &m : getObjectMethodsDescription()) {
        out << tabs(2) << "<method name=\"" << xml_attribute(m.name) << "\">\n" << tabs(3) << "<arglist>\n";
        // Starts at 1 because slot 0 is the empty one left by getObjectMethodsDescription. A
        // method with no slots or just that one gets an empty arglist.
        for (size_t j = 1; j < m.arguments.size(); ++j)
            out << tabs(4) << "<arg name=\"" << xml_attribute(m.arguments[j].first) << "\" type=\""
                << xml_attribute(m.arguments[j].second) << "\" optional=\"0\" id=\"0\" />\n";
        out << tabs(3) << "</arglist>\n"
            << tabs(3) << "<digest>\n"
            << tabs(3) << "</digest>\n"
            << tabs(3) << "<description>\n"
            << tabs(4) << xml_content(m.description) << "\n"
            << tabs(3) << "</description>\n"
            << tabs(2) << "</method>\n";
    }
    out << tabs(1) << "</methodlist>\n\n";

    out << tabs(1) << "<!--SEEALSO-->\n" << tabs(1) << "<seealsolist>\n";
    for (const std::string &s : GetSeeAlso())
        out << tabs(2) << "<seealso name=\"" << xml_attribute(s) << "\" />\n";
    out << tabs(1) << "</seealsolist>\n\n";
    out << tabs(1) << "<!--MENU ITEMS-->\n" << tabs(1) << "<menuitemlist>\n" << tabs(1) << "</menuitemlist>\n\n";
    out << tabs(1) << "<!--EXAMPLE-->\n" << tabs(1) << "<examplelist>\n" << tabs(1) << "</examplelist>\n\n\n";
    out << "</c74object>\n\n";
    // The stream buffers its output, so a full disk may only show when close flushes it. The test
    // has to come after close, or success could be reported for a truncated page.
    out.close();
    if (!out) {
        object_error(x_, "could not create %s", path.c_str());
        return false;
    }
    object_post(x_, "documentation generated in %s", path.c_str());
    return true;
}

// belvomax_init comes first so that the symbol tables exist before the instance is queried. The
// result of Write is not needed here, since it posts success and failure itself.
void generatexml(t_object *x)
{
    belvomax_init();
    MaxXmlDocumentation doc(x);
    doc.SetAttributeOrder(kAttributesAlphabetical);
    doc.SetStyleSheet("./_c74_ref.xsl");
    doc.SetCopyright(belvomax::GetCopyrightText());
    doc.Write();
}
