// A compile for the editor: the compiler runs in memory on one script, reading the client's open buffers in
// place of their files and every other file from disk, and writing nothing to disk. Its diagnostics come back
// by file, with the text each file had, for the editor's positions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "diagnostic_record.h"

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
  int status = -1;  // the compiler's status
  // By absolute, normalised path; the main script is always present.
  std::map<std::string, FileDiagnostics> files;
};

// `buffers` maps absolute, normalised paths to the text the editor holds.
EditorCompile compile_for_editor(const std::string& main_path,
                                 const std::map<std::string, std::string>& buffers,
                                 const EditorSettings& settings);

}  // namespace tessera::lsp
