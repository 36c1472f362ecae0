// The documents the client has open: their text as the editor holds it (saved or not), by URI, and the
// conversion between file URIs and paths.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "positions.h"

namespace tessera::lsp {

struct Document {
  std::string uri;
  std::string path;  // absolute and normalised
  long long version = 0;
  std::string text;
};

// The path of a file: URI, percent escapes decoded and normalised; none for other schemes or a malformed URI.
std::optional<std::string> uri_to_path(const std::string& uri);
// The file: URI of an absolute path, with the characters a URI cannot hold escaped.
std::string path_to_uri(const std::string& path);

// An integer of a message; a JSON type error for anything else (a float of any size included, which no
// conversion may meet).
long long integer_of(const nlohmann::json& value);

class Documents {
 public:
  // False when the URI names no file (the document is not kept).
  bool open(const std::string& uri, long long version, std::string text);
  // Applies the changes of a didChange: an entry without a range replaces the whole text, one with a range
  // replaces that range (clamped to the text). False when the document is not open.
  bool change(const std::string& uri, long long version, const nlohmann::json& changes,
              PositionEncoding encoding = PositionEncoding::Utf16);
  bool close(const std::string& uri);
  const Document* find(const std::string& uri) const;
  const std::map<std::string, Document>& all() const { return documents_; }

 private:
  std::map<std::string, Document> documents_;
};

}  // namespace tessera::lsp
