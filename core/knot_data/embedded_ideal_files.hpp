// The compiled-in ideal-file store: ideal-database texts, coordinate files and
// knot XML files, keyed by their path relative to the resource folder
// ("ideal/ideal.txt", "knotplot/<name>/<name>_ab.xml").
//
// The definition is generated at build time from resources/ideal and
// resources/knotplot (tools/ideal_store), together with the pack functions
// zuv::detail::append_embedded_ideal_pack_N that fill the map in numeric order.
#pragma once

#include <map>
#include <string>

namespace zuv {

// A fresh map of every compiled-in file on each call; nothing is cached, so
// callers that read it repeatedly keep their own copy.
std::map<std::string, std::string> get_embedded_ideal_files();

}  // namespace zuv
