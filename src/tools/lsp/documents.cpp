/*
 * Keeps the text of each open editor document by URI and converts between file URIs and local
 * paths. open() stores a document only if its URI yields a path. change() applies the client's
 * whole-text or ranged edits to a copy, turning line and character positions into byte offsets
 * with byte_offset in the session's encoding, and stores the result only at the end. find() and
 * close() look documents up by the exact URI string they were opened with.
 */
#include "documents.h"

#include <cctype>
#include <filesystem>
#include <limits>

#include "positions.h"

namespace tessera::lsp {

namespace {

// -1 marks a non-hex character; callers check both digits before combining them.
int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> uri_to_path(const std::string& uri) {
  static constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return std::nullopt;
  }
  // The authority: empty or "localhost" for a file on this machine.
  std::size_t path_start = uri.find('/', kScheme.size());
  if (path_start == std::string::npos) return std::nullopt;
  const std::string authority = uri.substr(kScheme.size(), path_start - kScheme.size());
  if (!authority.empty() && authority != "localhost") return std::nullopt;
  std::string path;
  for (std::size_t i = path_start; i < uri.size(); ++i) {
    if (uri[i] == '?' || uri[i] == '#') break;
    if (uri[i] != '%') {
      path.push_back(uri[i]);
      continue;
    }
    if (i + 2 >= uri.size() || hex_value(uri[i + 1]) < 0 || hex_value(uri[i + 2]) < 0) return std::nullopt;
    const char decoded = static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
    if (decoded == '\0') return std::nullopt;
    path.push_back(decoded);
    i += 2;
  }
  // Normalizes textually, so "/a/./b/../c" becomes "/a/c" without touching the disk.
  return std::filesystem::path(path).lexically_normal().string();
}

// Every byte except those isalnum accepts and "/-._~" becomes %XX in uppercase hex, so a space
// gives %20 and each byte of a multi-byte character is escaped separately.
std::string path_to_uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char ch : path) {
    if (std::isalnum(ch) || std::string_view("/-._~").find(static_cast<char>(ch)) != std::string_view::npos) {
      uri.push_back(static_cast<char>(ch));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[ch >> 4]);
      uri.push_back(kHex[ch & 15]);
    }
  }
  return uri;
}

// Reads a position or version field as long long; a non-number throws json type_error 302, which
// leaves change() before the stored text is altered.
long long integer_of(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  // Larger than any position or version that means something: the end.
  if (value.is_number_unsigned()) return std::numeric_limits<long long>::max();
  throw nlohmann::json::type_error::create(302, "an integer is needed", &value);
}

bool Documents::open(const std::string& uri, long long version, std::string text) {
  const std::optional<std::string> path = uri_to_path(uri);
  if (!path) return false;
  // Opening a URI that is already open replaces its text and version.
  documents_[uri] = Document{uri, *path, version, std::move(text)};
  return true;
}

bool Documents::change(const std::string& uri, long long version, const nlohmann::json& changes,
                       PositionEncoding encoding) {
  auto it = documents_.find(uri);
  if (it == documents_.end()) return false;
  // Changes apply in order, each to the text left by those before, so later ranges are read
  // against already edited text.
  std::string text = it->second.text;
  for (const auto& change : changes) {
    const std::string& replacement = change.at("text").get_ref<const std::string&>();
    if (!change.contains("range")) {
      text = replacement;
      continue;
    }
    const auto& range = change.at("range");
    const auto position = [&](const nlohmann::json& p) {
      return byte_offset(text, integer_of(p.at("line")), integer_of(p.at("character")), encoding);
    };
    std::size_t start = position(range.at("start"));
    std::size_t end = position(range.at("end"));
    // A reversed range is swapped instead of refused; a change without a range replaces the whole
    // text.
    if (end < start) std::swap(start, end);
    text.replace(start, end - start, replacement);
  }
  // Applied only when every change was well formed: a bad one throws before the document is touched.
  it->second.text = std::move(text);
  it->second.version = version;
  return true;
}

bool Documents::close(const std::string& uri) {
  // Returns false when the URI was not open.
  return documents_.erase(uri) != 0;
}

// Null when the URI is not open; otherwise points at the stored document.
const Document* Documents::find(const std::string& uri) const {
  auto it = documents_.find(uri);
  return it == documents_.end() ? nullptr : &it->second;
}

}  // namespace tessera::lsp
