// A compile for the editor: the compiler runs in memory on one script, reading the client's open buffers in
// place of their files and every other file from disk, and writing nothing to disk. Its diagnostics come back
// by file, with the text each file had, for the editor's positions.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diagnostic_record.h"
#include "source_index.h"

namespace tessera::lsp {

struct EditorSettings {
  // The program's own path: the default include directory and the configuration file are found beside it,
  // as the console compiler finds them beside itself.
  std::string executable_path;
  std::vector<std::string> include_paths;  // given with -i, after the configuration file's
};

struct FileDiagnostics {
  std::string text;  // the file as the compiler read it (empty when it could not be read)
  std::vector<Diagnostic> diagnostics;
};

struct EditorCompile {
  int status = -1;         // the compiler's status
  bool cancelled = false;  // the compile was cancelled: its diagnostics are incomplete
  // By absolute, normalised path; the main script is always present.
  std::map<std::string, FileDiagnostics> files;
  // Every file the compile read (absolute, normalised): a change to one of them calls for a new compile.
  std::set<std::string> sources;
  // What the compile declared and used where (navigation, completion, tokens), with the absolute, normalised
  // path of each of its file numbers and the text the compiler read from each.
  SourceIndex index;
  std::vector<std::string> paths;
  std::map<std::string, std::string> texts;
};

// `buffers` maps absolute, normalised paths to the text the editor holds. Once `cancel` is set the sources
// read as ended and the next diagnostic abandons the compilation, so that a cancelled compile ends soon.
EditorCompile compile_for_editor(const std::string& main_path,
                                 const std::map<std::string, std::string>& buffers,
                                 const EditorSettings& settings, const std::atomic<bool>* cancel = nullptr);

}  // namespace tessera::lsp
