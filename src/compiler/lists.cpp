/*
 * Aliases live in a hash map keyed by name, and include directories live in a vector kept in the
 * order they were added. Alias lookups read the map, while include_path_get reads the vector from
 * its end, so the newest entry of either list is the one found first.
 */
#include "lists.h"

#include <cassert>

#include "context.h"

namespace tessera {

void Lists::alias_add(const std::string& name, const std::string& alias) {
  // The assert checks the limits only in builds where assert is active; in other builds a longer
  // name or alias is stored whole.
  assert(name.size() <= static_cast<std::size_t>(sNAMEMAX) &&
         alias.size() <= static_cast<std::size_t>(sEXPMAX));
  // Assignment replaces any earlier alias of the same name, so only the newest one survives.
  aliases_[name] = alias;
}

std::optional<std::string> Lists::alias_find(const std::string& name) const {
  auto it = aliases_.find(name);
  if (it == aliases_.end()) return std::nullopt;
  return it->second;
}

bool Lists::alias_lookup(std::string& out, const std::string& name) const {
  auto alias = alias_find(name);
  if (!alias) return false;
  // The copy is cut to at most sEXPMAX characters, even when the stored alias is longer.
  out = alias->substr(0, sEXPMAX);
  return true;
}

void Lists::alias_clear() {
  aliases_.clear();
}

void Lists::include_path_add(const std::string& directory) {
  include_paths_.push_back(directory);
}

const std::string* Lists::include_path_get(std::size_t index) const {
  if (index >= include_paths_.size()) return nullptr;
  // Indexes count from the back. After adding a, b and c, index 0 gives c and index 2 gives a.
  return &include_paths_[include_paths_.size() - 1 - index];
}

void Lists::include_path_clear() {
  include_paths_.clear();
}

}  // namespace tessera
