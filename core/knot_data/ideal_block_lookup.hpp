// Lookup of ideal-database blocks (<AB>, <HT>, <TL> elements) by identifier,
// searching the compiled-in ideal files first, then ideal files on disk, then
// database files named by the environment; and the whole text of one
// compiled-in ideal file by name.
#pragma once

#include <string>

namespace zuv {

// Text of the <AB Id="ab_id"> element, from its "<" through "</AB>", or "" when
// no source holds it or `ab_id` is empty. Never throws for a miss.
std::string find_ideal_ab_block_by_id(const std::string& ab_id);

// Text of the element with Id `block_id` and tag `tag` ("AB", "HT", "TL"; an
// empty tag tries those three in that order on each file), or "".
std::string find_ideal_block_by_id(const std::string& block_id, const std::string& tag);

// Whole text of the compiled-in ideal file whose key is `name`, else of the
// first key (in key order) whose basename is `name`. Throws std::runtime_error
// "Embedded ideal text not found: <name>" when there is neither.
std::string load_embedded_ideal_text(const std::string& name);

}  // namespace zuv
