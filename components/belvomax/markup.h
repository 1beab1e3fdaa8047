// Text helpers of the reference page: replacing, trimming and escaping for XML.
#pragma once

#include <string>

void ReplaceAll(std::string &text, const std::string &search, const std::string &replacement);
void TrimRight(std::string &text);

namespace belvomax {
// For an attribute value: &, <, >, " and ' as entities.
std::string xml_attribute(const std::string &text);
// For element content: & unless it starts a character or predefined entity, and < and >
// except in the markup that descriptions carry (<br/>, <m>...</m>, <o>...</o>).
std::string xml_content(const std::string &text);
} // namespace belvomax
