/*
 * Runs compile_for_editor on a buffer held in memory, never on disk, twice. The first run finishes
 * and keeps the buffer's text and the error at its end, number 17. The second starts with its
 * cancel flag already set, and must report that it was cancelled, give no file any diagnostics and
 * leave the directory empty.
 */
#include "editor_compile.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace tessera::lsp {
namespace {

TEST(EditorCompile, ACancelledCompileSaysSoAndKeepsNothing) {
  test::TempDir dir;
  const std::string path = dir / "big.sma";
  // Many lines, an error at the end.
  std::string text = "main() {\n";
  // Two thousand declarations put the error far from the start of the text.
  for (int i = 0; i < 2000; ++i) text += "  new v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  text += "  return missing;\n}\n";
  const std::map<std::string, std::string> buffers = {{path, text}};
  EditorSettings settings;
  settings.executable_path = "/nonexistent/bin/tessera-lsp";

  const EditorCompile whole = compile_for_editor(path, buffers, settings);
  EXPECT_FALSE(whole.cancelled);
  ASSERT_FALSE(whole.files.at(path).diagnostics.empty());
  EXPECT_EQ(whole.files.at(path).diagnostics.front().number, 17);
  EXPECT_EQ(whole.files.at(path).text, text);

  // The flag is set before the call, so the result does not depend on when the compile checks it.
  const std::atomic<bool> cancel{true};
  const EditorCompile cancelled = compile_for_editor(path, buffers, settings, &cancel);
  EXPECT_TRUE(cancelled.cancelled);
  for (const auto& [file, found] : cancelled.files) EXPECT_TRUE(found.diagnostics.empty()) << file;
  EXPECT_TRUE(dir.snapshot().empty()) << "a compile wrote to disk";
}

}  // namespace
}  // namespace tessera::lsp
