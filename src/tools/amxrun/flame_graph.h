// A flame graph as one self-contained SVG file, drawn from folded call stacks ("main;g;f 1234"): one box per
// call path, as wide as its share of the instructions, its callees stacked above it. No script and no
// outside resource: the name and cost of each box are in its tooltip (an SVG <title>), so it opens in any
// browser or image viewer.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessera::amxrun {

// `folded` holds lines "a;b;c count"; lines that do not end in a count are skipped.
void write_flame_graph(std::ostream& out, const std::vector<std::string>& folded, const std::string& title);

}  // namespace tessera::amxrun
