// Replacing, trimming and XML escaping of the reference page's texts.
#include "belvomax/markup.h"

#include <cctype>
#include <cstring>

// Prepares text for XML in two strengths: one pass escapes all five special characters, the other
// lets ready-made entities and a few tags through. xml_content walks the text once and, at an
// ampersand or a less-than sign, asks entity_length or tag_length how many characters to copy as
// they stand; 0 means escape this one. The two XML functions return new strings, while ReplaceAll
// and TrimRight edit their argument in place.
void ReplaceAll(std::string &text, const std::string &search, const std::string &replacement)
{
    // An empty search text matches at every position, so the loop below would never end.
    if (search.empty())
        return;
    // The search resumes behind the inserted text, so a replacement that contains the search text
    // is not replaced again: "a" to "aa" turns "aba" into "aabaa".
    for (size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + replacement.size()))
        text.replace(at, search.size(), replacement);
}

void TrimRight(std::string &text)
{
    // isspace is undefined for negative values, hence the cast for bytes above 127.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
}

namespace belvomax {
namespace {

// The length of the entity that starts at text[at] ('&'), or 0. Only entities that every XML
// reader knows: the five predefined ones and character references.
size_t entity_length(const std::string &text, size_t at)
{
    static const char *const named[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    // compare clips to the characters left, so an entity cut off by the end of the text just fails
    // to match.
    for (const char *n : named)
        if (text.compare(at, std::strlen(n), n) == 0)
            return std::strlen(n);
    size_t i = at + 1;
    if (i >= text.size() || text[i] != '#')
        return 0;
    ++i;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    size_t digits = i;
    while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                   : std::isdigit(static_cast<unsigned char>(text[i]))))
        ++i;
    // At least one digit and the closing semicolon are required. With at = 0 and #x41; after the
    // ampersand, digits is 3 and i stops at 5, giving length 6.
    return i > digits && i < text.size() && text[i] == ';' ? i + 1 - at : 0;
}

// The length of the accepted markup tag that starts at text[at] ('<'), or 0.
size_t tag_length(const std::string &text, size_t at)
{
    static const char *const tags[] = {"<br/>", "<br />", "<m>", "</m>", "<o>", "</o>"};
    for (const char *t : tags)
        if (text.compare(at, std::strlen(t), t) == 0)
            return std::strlen(t);
    return 0;
}

} // namespace

// Existing entities get no special treatment: their ampersand is escaped like any other, so
// escaping a text twice changes it twice.
std::string xml_attribute(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string xml_content(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        // Tags match exactly, case and spacing included; any other spelling yields 0 and is
        // escaped character by character.
        size_t keep = c == '&' ? entity_length(text, i) : c == '<' ? tag_length(text, i) : 0;
        if (keep) {
            out.append(text, i, keep);
            i += keep;
            continue;
        }
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        ++i;
    }
    return out;
}

} // namespace belvomax
