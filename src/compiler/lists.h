// The alias list (a native's external name) and the include-directory list. In both the entry added last
// comes first: a later alias of a name hides an earlier one, and the directory added last is searched first.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessera {

struct Compilation;

class Lists {
 public:
  explicit Lists(Compilation& c) : c(c) {}

  void alias_add(const std::string& name, const std::string& alias);
  // The alias of a name (exact comparison), or nothing.
  std::optional<std::string> alias_find(const std::string& name) const;
  // Copies the alias into `out` and returns true when the name has one; leaves `out` alone otherwise.
  bool alias_lookup(std::string& out, const std::string& name) const;
  void alias_clear();

  void include_path_add(const std::string& directory);
  // The directory at this index (0 is the one added last), or nullptr past the end.
  const std::string* include_path_get(std::size_t index) const;
  void include_path_clear();

 private:
  Compilation& c;
  std::unordered_map<std::string, std::string> aliases_;  // only the newest alias of a name can be found
  std::vector<std::string> include_paths_;                // oldest first
};

}  // namespace tessera
