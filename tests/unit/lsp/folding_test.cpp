/*
 * Checks folding_ranges directly against a table of texts, then through the server's
 * textDocument/foldingRange request. folds_of reduces each range to its start line, end line and
 * kind: an empty kind for a brace block, "comment" or "region" for the rest. The second test
 * checks that initialize announces the capability and that a document the server does not hold
 * gives an error. After such an error the server still answers shutdown.
 */
#include "folding.h"

#include <gtest/gtest.h>

#include "lsp_client.h"

namespace tessera::lsp {
namespace {

using Folds = std::vector<std::tuple<int, int, std::string>>;

// The kind is compared as a string, so a block with no kind is expected as an empty one.
Folds folds_of(std::string_view text) {
  Folds result;
  for (const FoldingRange& r : folding_ranges(text)) result.emplace_back(r.start_line, r.end_line, r.kind);
  return result;
}

TEST(Folding, FoldsBlocksCommentsAndConditionalSections) {
  const struct {
    const char* name;
    const char* text;
    Folds expected;
  } cases[] = {
      {"nested blocks end before their closing braces", "main() {\n  if (1) {\n    x();\n  }\n}\n",
       {{0, 3, ""}, {1, 2, ""}}},
      {"a block on one or two lines does not fold", "f() { }\ng() {\n}\n", {}},
      {"an else between blocks", "f() {\n  if (a) {\n    b();\n  } else {\n    c();\n  }\n}\n",
       {{0, 5, ""}, {1, 2, ""}, {3, 4, ""}}},
      {"a comment over lines, a one-line one does not", "/* one */\n/*\n * two\n */\nf() {}\n",
       {{1, 3, "comment"}}},
      {"braces in strings, characters and comments do not count",
       "f() {\n  print(\"{\\\"{\");\n  new c = '{';\n  // {\n  /* } */\n}\n", {{0, 4, ""}}},
      {"conditional sections, nested, with else and elseif",
       "#if A\nx\n#elseif B\ny\n#else\n  #if C\n  z\n  #endif\n#endif\n",
       {{0, 1, "region"}, {2, 3, "region"}, {4, 7, "region"}, {5, 6, "region"}}},
      {"a directive's braces do not count", "#define M {\nf() {\n}\n", {}},
      {"unclosed at the end of the text folds to its last line", "f() {\n  x();\n/* open\n\n", {{0, 4, ""}, {2, 4, "comment"}}},
      {"line ends of every kind", "f() {\r\n  x();\r  y();\r\n}", {{0, 2, ""}}},
      {"a stray closing brace is ignored", "}\nf() {\n\n}\n", {{1, 2, ""}}},
  };
  // SCOPED_TRACE labels any failure with the name of its case.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(folds_of(row.text), row.expected);
  }
}

TEST(Folding, IsAnnouncedAndServedForOpenDocumentsOnly) {
  test::LspClient client;
  client.initialize();
  EXPECT_EQ(client.response(1)["result"]["capabilities"]["foldingRangeProvider"], true);
  const std::string uri = "file:///nonexistent/fold.sma";
  client.open(uri, "/*\n  a\n*/\nmain() {\n  return 0;\n}\n");
  client.request(2, "textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}});
  EXPECT_EQ(client.response(2)["result"],
            json::parse(R"([{"startLine":0,"endLine":2,"kind":"comment"},{"startLine":3,"endLine":4}])"));
  // A request on a document never opened, and one without a document: errors, and the server goes on.
  client.request(3, "textDocument/foldingRange", {{"textDocument", {{"uri", "file:///nonexistent/other.sma"}}}});
  // -32602 is JSON-RPC's invalid-params code, given both for an unopened URI and for missing
  // textDocument params.
  EXPECT_EQ(client.response(3)["error"]["code"], -32602);
  client.request(4, "textDocument/foldingRange", json::object());
  EXPECT_EQ(client.response(4)["error"]["code"], -32602);
  // An answer to shutdown after the two errors shows that the server kept running.
  client.request(5, "shutdown", nullptr);
  EXPECT_TRUE(client.response(5).contains("result"));
}

}  // namespace
}  // namespace tessera::lsp
