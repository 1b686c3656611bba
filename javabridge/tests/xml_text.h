// Reading the card XML as raw text: the order of elements and attributes is
// part of what the bridge promises, so the tests look at the text itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace malvoctest {

// One element's attributes in document order: name and raw (escaped) value.
using RawAttributes = std::vector<std::pair<std::string, std::string>>;

// The attributes of every CERT element, in document order.
std::vector<RawAttributes> certElements(const std::string& xml);
// The text with every CERT element replaced by "<CERT/>".
std::string skeleton(const std::string& xml);
// An attribute value with its entity and character references resolved.
std::string unescapeXml(const std::string& raw);

}  // namespace malvoctest
