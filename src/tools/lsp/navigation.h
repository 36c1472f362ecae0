// Navigation, completion and tokens: the requests answered from the source index of the last compile of each
// open document (and of the workspace's other scripts, compiled on demand for references and rename). The
// server calls these with its lock held; nothing here compiles an open document again, so that a request is
// answered from what the last compile left.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "documents.h"
#include "editor_compile.h"
#include "json_rpc.h"
#include "positions.h"

namespace tessera::lsp {

// A symbol found at a place: the compile whose index knows it, and the declaration's number there.
struct SymbolRef {
  std::shared_ptr<const EditorCompile> compile;
  int declaration = -1;
};

class Navigation {
 public:
  Navigation(const Documents& documents, const EditorSettings& settings, const PositionEncoding& encoding)
      : documents_(documents), settings_(settings), encoding_(encoding) {}

  // The capabilities these requests announce in the initialize result.
  static json capabilities();

  // The workspace folder whose scripts references and rename search (empty: none).
  void set_root(std::string root) { root_ = std::move(root); }
  // A document's latest compile, and its close.
  void update(const std::string& uri, std::shared_ptr<const EditorCompile> compile);
  void forget(const std::string& uri);
  // An open buffer changed: compiles of scripts that are not open may have read it.
  void touch() { workspace_.clear(); }

  json definition(const json& params, bool declaration_only);
  json references(const json& params);
  json document_highlight(const json& params);
  json rename(const json& params);
  json hover(const json& params);
  json document_symbols(const json& params);
  json workspace_symbols(const json& params);
  json completion(const json& params);
  json signature_help(const json& params);
  json semantic_tokens(const json& params);

 private:
  // A request's place: the file's path, its text as the client has it, and the line (from 1) and byte
  // column of the position.
  struct Place {
    std::string uri;
    std::string path;
    std::string text;
    int line = 1;
    int column = 0;
  };
  Place place_of(const json& params) const;
  static std::size_t offset_of(const Place& place);
  // The compiles whose index covers the file, the document's own first.
  std::vector<std::shared_ptr<const EditorCompile>> compiles_for(const Place& place) const;
  SymbolRef symbol_at(const Place& place) const;
  const IndexInclude* include_at(const EditorCompile& compile, const Place& place) const;
  // Every place of the declaration's symbol, in this compile and (for a global) in every other compile of the
  // workspace that sees the same declaration, grouped by URI.
  std::map<std::string, std::vector<json>> occurrences(const SymbolRef& symbol, bool include_declaration,
                                                       bool whole_workspace);
  std::vector<std::shared_ptr<const EditorCompile>> workspace_compiles();

  std::string uri_of(const std::string& path) const;
  json range_of(const EditorCompile& compile, const IndexRange& range) const;
  json location_of(const EditorCompile& compile, const IndexRange& range) const;
  std::string default_include_directory() const;

  const Documents& documents_;
  const EditorSettings& settings_;
  const PositionEncoding& encoding_;
  std::string root_;
  std::map<std::string, std::shared_ptr<const EditorCompile>> compiles_;   // by document URI
  std::map<std::string, std::shared_ptr<const EditorCompile>> workspace_;  // scripts not open, by path
};

// Completion and signature help, from the text at the cursor and a compile's index.
json complete(const EditorCompile* compile, const std::string& text, std::size_t offset, int line, int column,
              const std::string& path, const std::vector<std::string>& include_directories);
json signature_help_at(const EditorCompile* compile, const std::string& text, std::size_t offset);
// The semantic tokens of one file of a compile, encoded as the protocol's relative integers.
json semantic_tokens_of(const EditorCompile& compile, const std::string& path, PositionEncoding encoding);
json semantic_tokens_legend();

// Reserved words of the language, and directive names (without "#").
const std::vector<std::string>& language_keywords();
const std::vector<std::string>& language_directives();

}  // namespace tessera::lsp
