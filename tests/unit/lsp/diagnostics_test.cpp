// The diagnostics the server publishes beyond a plain compile's: those about a symbol at its declaration,
// those of functions nothing calls, the debounce, and the configuration the console compiler would read.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <tuple>

#include "documents.h"
#include "lsp_client.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

using Found = std::tuple<int, int, int, int>;  // code, line, first character, end character

std::set<Found> found(const json& diagnostics) {
  std::set<Found> result;
  for (const json& d : diagnostics) {
    const json& r = d["range"];
    EXPECT_EQ(r["start"]["line"], r["end"]["line"]) << d.dump();
    result.emplace(d["code"].get<int>(), r["start"]["line"].get<int>(), r["start"]["character"].get<int>(),
                   r["end"]["character"].get<int>());
  }
  return result;
}

// Each kind of symbol the compiler reports unused (or written and never read) at the end of its block, its
// function or the file: the diagnostic lies on the name where it was declared.
TEST(SymbolDiagnostics, PointAtTheDeclarationOfEachKindOfSymbol) {
  TempDir dir;
  dir.write("lib.inc", "// a library\nnew lib_global;\n");
  const std::string uri = lsp::path_to_uri(dir / "main.sma");
  const std::string script =
      "#include <lib>\n"       // 0
      "main() {\n"              // 1
      "  new unused;\n"         // 2: local, never used
      "  new written;\n"        // 3: local, assigned and never read
      "  written = 5;\n"        // 4
      "  if (written == 5) {\n" // 5: (read after all? no: this line reads it)
      "  }\n"                   // 6
      "  const K = 3;\n"        // 7: local constant
      "here:\n"                 // 8: label placed, never jumped to
      "  return;\n"             // 9
      "}\n"                     // 10
      "helper(arg) {\n"         // 11: a function nothing calls, its argument unused
      "}\n"                     // 12
      "new global;\n"           // 13: a global nothing uses
      "new stored = 1;\n"       // 14
      "public setter() {\n"     // 15
      "  stored = 2;\n"         // 16: the global is written, never read
      "}\n";
  LspClient client;
  client.initialize({{"includePaths", {dir.path()}}});
  client.open(uri, script);
  const std::set<Found> expected = {
      {203, 2, 6, 12},    // unused
      {203, 7, 8, 9},     // K
      {203, 8, 0, 4},     // here
      {203, 11, 0, 6},    // helper
      {203, 11, 7, 10},   // arg
      {203, 13, 4, 10},   // global
      {204, 14, 4, 10},   // stored
  };
  EXPECT_EQ(found(client.diagnostics(uri)), expected) << client.diagnostics(uri).dump(1);
  // A global of an include nothing uses: on the include, where it is declared.
  EXPECT_EQ(found(client.diagnostics(lsp::path_to_uri(dir / "lib.inc"))), (std::set<Found>{{203, 1, 4, 14}}));

  // The text is as the console writes it; the diagnostics go when the symbols are used.
  for (const json& d : client.diagnostics(uri)) {
    if (d["code"] == 203 && d["range"]["start"]["line"] == 2) {
      EXPECT_EQ(d["message"], "\"unused\" is never used");
    }
  }
  client.change(uri,
                "#include <lib>\nmain() {\n  lib_global = 1;\n  return lib_global;\n}\n", 2);
  EXPECT_EQ(client.diagnostics(uri), json::array());
  EXPECT_EQ(client.diagnostics(lsp::path_to_uri(dir / "lib.inc")), json::array());
}

// The console compiler steps over the bodies of functions nothing calls and shows their errors not at all;
// the editor shows them, with the warning that the function is unused.
TEST(SymbolDiagnostics, ShowErrorsInFunctionsNothingCalls) {
  const std::string uri = "file:///nonexistent/uncalled.sma";
  LspClient client;
  client.initialize();
  client.open(uri,
              "main() {\n}\n"
              "stock quiet() {\n  return missing;\n}\n"    // 2..4: undefined symbol on line 3
              "loud() {\n  new a = 1 +;\n  return a;\n}\n"  // 5..8: an expression cut short on line 6
              "new table[2] = {1, nothing};\n");           // 9: an unused global's initialiser
  const std::set<Found> diagnostics = found(client.diagnostics(uri));
  std::set<std::pair<int, int>> codes;  // code, line
  for (const auto& [code, line, start, end] : diagnostics) codes.emplace(code, line);
  EXPECT_TRUE(codes.count({17, 3})) << client.diagnostics(uri).dump(1);
  EXPECT_TRUE(codes.count({203, 5})) << client.diagnostics(uri).dump(1);  // loud is never used
  bool error_on_6 = false;
  for (const auto& [code, line] : codes) error_on_6 |= code < 100 && line == 6;
  EXPECT_TRUE(error_on_6) << client.diagnostics(uri).dump(1);
  EXPECT_TRUE(codes.count({17, 9})) << client.diagnostics(uri).dump(1);
}

// A change is compiled once the delay has passed without another change: a burst of changes within it gives
// one compile, of the last version; an open is compiled at once.
TEST(Debounce, CompilesABurstOfChangesOnceAfterTheDelay) {
  using Clock = std::chrono::steady_clock;
  const std::string uri = "file:///nonexistent/debounce.sma";
  const char* const broken = "main() {\n  return missing;\n}\n";
  const char* const fixed = "main() {\n  return 0;\n}\n";
  LspClient client;
  client.initialize({{"diagnosticsDelay", 600}});
  client.open(uri, broken);
  ASSERT_EQ(client.diagnostics(uri).size(), 1u);

  client.wait = false;
  const std::size_t before = client.received.size();
  const Clock::time_point start = Clock::now();
  for (int version = 2; version <= 6; ++version) client.change(uri, version % 2 ? broken : fixed, version);
  client.server().wait_idle();
  const auto elapsed = Clock::now() - start;
  ASSERT_EQ(client.received.size(), before + 1);
  EXPECT_EQ(client.received.back()["params"]["version"], 6);
  EXPECT_EQ(client.received.back()["params"]["diagnostics"], json::array());
  EXPECT_GE(elapsed, std::chrono::milliseconds(600));

  // A new configuration sets it again: without a delay each change is compiled as it comes (or superseded).
  client.wait = true;
  client.notify("workspace/didChangeConfiguration", {{"settings", {{"tessera", {{"diagnosticsDelay", 0}}}}}});
  const Clock::time_point again = Clock::now();
  client.change(uri, broken, 7);
  EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(600));
  EXPECT_EQ(client.diagnostics(uri).size(), 1u);

  // A delay that is not an integer is refused and changes nothing.
  client.notify("workspace/didChangeConfiguration", {{"settings", {{"diagnosticsDelay", "soon"}}}});
  const Clock::time_point third = Clock::now();
  client.change(uri, fixed, 8);
  EXPECT_LT(Clock::now() - third, std::chrono::milliseconds(600));
  EXPECT_EQ(client.diagnostics(uri), json::array());
}

// The include directories the console compiler would use: the default one beside the program, the
// configuration file beside it (whose error file is not taken: the diagnostics still reach the editor, and
// nothing is written), and the directories of the settings.
TEST(Configuration, FindsIncludesAsTheConsoleCompilerDoes) {
  TempDir dir;
  dir.write("bin/include/default_lib.inc", "stock default_lib() {\n  return 1;\n}\n");
  dir.write("configured/configured_lib.inc", "stock configured_lib() {\n  return 2;\n}\n");
  dir.write("bin/sc.cfg", "-i" + (dir / "configured") + " -e" + (dir / "errors.txt") + " -r" +
                              (dir / "report.xml") + " -o" + (dir / "out.amx") + "\n");
  const std::string uri = lsp::path_to_uri(dir / "work/main.sma");
  LspClient client(dir / "bin/tessera-lsp");
  client.initialize();
  client.open(uri,
              "#include <default_lib>\n#include <configured_lib>\n"
              "main() {\n  return default_lib() + configured_lib() + missing;\n}\n");
  const json diagnostics = client.diagnostics(uri);
  ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.dump(1);
  EXPECT_EQ(diagnostics[0]["code"], 17);
  EXPECT_FALSE(dir.exists("errors.txt"));
  EXPECT_FALSE(dir.exists("report.xml"));
  EXPECT_FALSE(dir.exists("out.amx"));
}

}  // namespace
}  // namespace tessera::test
