// The writer of a class's reference page (".maxref.xml"), from what the class documents about
// itself and from the attributes of a live instance.
#pragma once

#include "belvomax/belvomax.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

class MaxXmlDocumentation {
public:
    struct MethodDescription {
        std::string name;
        std::string description;
        // slot 0 stays empty; slots from 1 hold (name, type)
        std::vector<std::pair<std::string, std::string>> arguments;
    };

    explicit MaxXmlDocumentation(t_object *instance);

    void SetAttributeOrder(long order) { order_ = order; }
    void SetStyleSheet(const std::string &ref) { stylesheet_ = ref; }
    const std::string &GetStyleSheet() const { return stylesheet_; }
    void SetCopyright(const std::string &text) { copyright_ = text; }
    const std::string &GetCopyright() const { return copyright_; }

    // Writes <documentation folder>/<class name>.maxref.xml; false (reported) when the class
    // name could name another place or the file cannot be created.
    bool Write();
    // The path Write uses, or empty for a class name that is refused.
    std::string GetPath() const;

    std::vector<std::string> GetObjectListOfInletsDescription() const;
    std::vector<std::string> GetObjectListOfOutletsDescription() const;
    void GetObjectListOfArguments(std::vector<std::string> &names, std::vector<std::string> &descriptions,
                                  std::vector<std::string> &types) const;
    std::vector<MethodDescription> getObjectMethodsDescription() const;
    std::vector<std::string> GetSeeAlso() const;
    std::string GetDescription() const;
    std::string GetDigest() const;
    std::string GetVersion() const;

private:
    t_object *description_entry(const char *entry, const char *reader) const;
    std::vector<std::string> list_of(const char *entry, const char *reader) const;
    std::string label_of(const char *attribute) const;
    void write_attributes(std::ostream &out) const;

    t_object *x_;
    long order_;
    std::string stylesheet_;
    std::string copyright_;
};
