// --stub-natives and --native NAME=VALUE: stand-ins for the natives of a host amxrun is not, so that a
// plugin written for a game server loads and its functions can be run. Each stub returns 0 or its given
// value, and logs every call with its name and argument cells; an argument that is the address of a
// string in data memory is shown with the string.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tessera/amx.hpp"

namespace tessera::amxrun {

// Registers a logging stub with `host` for each name of `needed` that is in `values` or, with `all_missing`,
// that `provided` lacks. Returns the names stubbed.
std::vector<std::string> register_stubs(tessera::Machine& host, const std::vector<std::string>& needed,
                                        const std::vector<std::string>& provided, bool all_missing,
                                        const std::map<std::string, Cell, std::less<>>& values, std::ostream& log);

}  // namespace tessera::amxrun
