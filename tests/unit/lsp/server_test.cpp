#include <gtest/gtest.h>

#include <sstream>

#include "documents.h"
#include "lsp_client.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

// The undefined symbol on line 2 is the token at characters 10 to 17.
const char* const kBroken = "main() {\n  new a = missing + 1;\n  return a;\n}\n";
const char* const kFixed = "main() {\n  new a = 1;\n  return a;\n}\n";

json range(int line, int start, int end) {
  return {{"start", {{"line", line}, {"character", start}}}, {"end", {{"line", line}, {"character", end}}}};
}

TEST(LanguageServer, PublishesAnErrorWithItsRangeAndClearsItWhenFixed) {
  TempDir dir;
  const std::string uri = lsp::path_to_uri(dir / "prog.sma");
  LspClient client;
  client.initialize();
  const json init = client.response(1);
  ASSERT_TRUE(init.contains("result")) << init.dump();
  EXPECT_EQ(init["result"]["capabilities"]["textDocumentSync"]["change"], 1);  // full text
  EXPECT_EQ(init["result"]["capabilities"]["textDocumentSync"]["openClose"], true);

  client.open(uri, kBroken);
  const json broken = client.diagnostics(uri);
  ASSERT_EQ(broken.size(), 1u) << broken.dump();
  EXPECT_EQ(broken[0]["code"], 17);
  EXPECT_EQ(broken[0]["severity"], 1);
  EXPECT_EQ(broken[0]["range"], range(1, 10, 17));
  EXPECT_EQ(broken[0]["message"], "\"missing\" is not defined");

  client.change(uri, kFixed, 2);
  EXPECT_EQ(client.diagnostics(uri), json::array());

  client.request(2, "shutdown", nullptr);
  EXPECT_EQ(client.response(2)["result"], nullptr);
  client.notify("exit", nullptr);
  EXPECT_TRUE(client.server().exit_requested());
  EXPECT_EQ(client.server().exit_status(), 0);
  EXPECT_TRUE(dir.snapshot().empty()) << "the compile wrote to disk";
}

// Columns are counted in UTF-16 units, warnings have their own severity, and a diagnostic without a column
// covers its whole line.
TEST(LanguageServer, ConvertsColumnsSeveritiesAndWholeLines) {
  LspClient client;
  client.initialize();
  const std::string uri = "file:///nonexistent/u.sma";
  // A comment of é and 😀 (2 + 4 bytes, 1 + 2 units) before the undefined symbol.
  client.open(uri, "main() {\n  /*\xC3\xA9\xF0\x9F\x98\x80*/ new a = missing + 1;\n  return a;\n}\n");
  const json d = client.diagnostics(uri);
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0]["range"], range(1, 18, 25)) << d.dump();

  // An unused variable: a warning.
  client.change(uri, "main() {\n  new unused;\n}\n", 2);
  const json w = client.diagnostics(uri);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0]["code"], 203) << w.dump();

  // No entry point: reported without a column, so the whole line it names is the range.
  client.change(uri, "stock f() {}", 3);
  const json whole = client.diagnostics(uri);
  ASSERT_EQ(whole.size(), 1u) << whole.dump();
  EXPECT_EQ(whole[0]["code"], 13);
  EXPECT_EQ(whole[0]["range"], range(0, 0, 12));
  EXPECT_EQ(w[0]["severity"], 2);
}

TEST(LanguageServer, AttachesDiagnosticsOfIncludesToTheirFilesAndReadsOpenBuffers) {
  TempDir dir;
  dir.write("inc/helper.inc", "stock helper() {\n  return undefined_thing;\n}\n");
  dir.write("bin/include/fromdefault.inc", "stock from_default() {\n  return also_undefined;\n}\n");
  const std::string main_uri = lsp::path_to_uri(dir / "main.sma");
  const std::string helper_uri = lsp::path_to_uri(dir / "inc/helper.inc");
  const std::string default_uri = lsp::path_to_uri(dir / "bin/include/fromdefault.inc");

  LspClient client(dir / "bin/tessera-lsp");
  client.initialize({{"includePaths", {dir / "inc"}}});
  client.open(main_uri,
              "#include <helper>\n#include <fromdefault>\nmain() {\n  helper();\n  from_default();\n}\n");
  EXPECT_EQ(client.diagnostics(main_uri), json::array()) << client.diagnostics(main_uri).dump();
  const json helper = client.diagnostics(helper_uri);
  ASSERT_EQ(helper.size(), 1u) << helper.dump();
  EXPECT_EQ(helper[0]["code"], 17);
  EXPECT_EQ(helper[0]["range"], range(1, 9, 24));
  const json from_default = client.diagnostics(default_uri);
  ASSERT_EQ(from_default.size(), 1u) << from_default.dump();
  EXPECT_EQ(from_default[0]["range"], range(1, 9, 23));

  // The include opened in the editor with the error fixed: its buffer counts, not the file on disk. Opening
  // or changing it compiles the script that includes it (not the include on its own, which has no entry
  // point).
  client.open(helper_uri, "stock helper() {\n  return 1;\n}\n");
  EXPECT_EQ(client.diagnostics(helper_uri), json::array());
  EXPECT_EQ(client.diagnostics(default_uri).size(), 1u);
  EXPECT_EQ(client.diagnostics(main_uri), json::array());
  client.change(helper_uri, "stock helper() {\n  return 2 + gone;\n}\n", 2);
  ASSERT_EQ(client.diagnostics(helper_uri).size(), 1u) << client.diagnostics(helper_uri).dump();
  EXPECT_EQ(client.diagnostics(helper_uri)[0]["range"], range(1, 13, 17));
  // Closed, the include is read from disk again.
  client.notify("textDocument/didClose", {{"textDocument", {{"uri", helper_uri}}}});
  ASSERT_EQ(client.diagnostics(helper_uri).size(), 1u);
  EXPECT_EQ(client.diagnostics(helper_uri)[0]["range"], range(1, 9, 24));

  // Closing the main script clears what it published.
  client.notify("textDocument/didClose", {{"textDocument", {{"uri", main_uri}}}});
  EXPECT_EQ(client.diagnostics(main_uri), json::array());
  EXPECT_EQ(client.diagnostics(default_uri), json::array());
}

TEST(LanguageServer, CountsPositionsInBytesWhenTheClientOffersUtf8) {
  LspClient client;
  client.initialize(json::object(), {{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}});
  EXPECT_EQ(client.response(1)["result"]["capabilities"]["positionEncoding"], "utf-8");
  const std::string uri = "file:///nonexistent/u8.sma";
  client.open(uri, "main() {\n  new a = 1; /*\xC3\xA9\xF0\x9F\x98\x80*/ a = missing;\n  return a;\n}\n");
  ASSERT_FALSE(client.diagnostics(uri).empty());
  EXPECT_EQ(client.diagnostics(uri)[0]["range"], range(1, 28, 35));

  // A ranged change in bytes: "missing" replaced by "1" fixes the script.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}},
                 {"contentChanges", {{{"range", range(1, 28, 35)}, {"text", "1"}}}}});
  EXPECT_EQ(client.diagnostics(uri), json::array());

  LspClient utf16_only;
  utf16_only.initialize(json::object(), {{"general", {{"positionEncodings", {"utf-16"}}}}});
  EXPECT_EQ(utf16_only.response(1)["result"]["capabilities"]["positionEncoding"], "utf-16");
}

TEST(LanguageServer, TakesIncludeDirectoriesFromANewConfiguration) {
  TempDir dir;
  dir.write("first/lib.inc", "stock lib() {\n  return 1;\n}\n");
  dir.write("second/lib.inc", "stock lib() {\n  return broken;\n}\n");
  const std::string uri = lsp::path_to_uri(dir / "main.sma");
  LspClient client;
  client.initialize({{"includePaths", {dir / "first"}}});
  client.open(uri, "#include <lib>\nmain() {\n  lib();\n}\n");
  EXPECT_EQ(client.diagnostics(uri), json::array());
  EXPECT_EQ(client.diagnostics(lsp::path_to_uri(dir / "second/lib.inc")), nullptr);

  client.notify("workspace/didChangeConfiguration",
                {{"settings", {{"tessera", {{"includePaths", {dir / "second"}}}}}}});
  const json second = client.diagnostics(lsp::path_to_uri(dir / "second/lib.inc"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]["code"], 17);

  // Without any: the include is not found, a fatal error on the main script.
  client.notify("workspace/didChangeConfiguration", {{"settings", json::object()}});
  ASSERT_EQ(client.diagnostics(uri).size(), 1u);
  EXPECT_EQ(client.diagnostics(uri)[0]["code"], 100);
  EXPECT_EQ(client.diagnostics(lsp::path_to_uri(dir / "second/lib.inc")), json::array());
}

// Changes sent faster than the compiles run: whatever the worker drops or cancels, the diagnostics published
// for the document only move forward in version, each matches the text of its version, and the last is of the
// last version.
TEST(LanguageServer, PublishesOnlyNewerVersionsOfABurstOfChanges) {
  LspClient client;
  client.initialize();
  client.wait = false;
  const std::string uri = "file:///nonexistent/burst.sma";
  client.open(uri, kBroken, 1);
  constexpr int kLast = 41;
  for (int version = 2; version <= kLast; ++version)
    client.change(uri, version % 2 ? kBroken : kFixed, version);
  client.server().wait_idle();

  int previous = 0;
  for (const json& m : client.received) {
    if (m.value("method", "") != "textDocument/publishDiagnostics") continue;
    const int version = m["params"]["version"].get<int>();
    EXPECT_GT(version, previous);
    previous = version;
    EXPECT_EQ(m["params"]["diagnostics"].size(), version % 2 ? 1u : 0u) << "version " << version;
  }
  EXPECT_EQ(previous, kLast);
}

// Bad input gets an error response or is dropped; the server keeps answering afterwards.
TEST(LanguageServer, AnswersBadInputWithAnErrorOrIgnoresIt) {
  const struct {
    const char* name;
    std::string body;
    int error;  // the error code of the response, 0 when there must be none
  } cases[] = {
      {"invalid JSON", "{\"jsonrpc\": \"2.0\", \"id\": 5, ", -32700},
      {"not an object", "[1, 2]", -32600},
      {"an id of the wrong type", R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})", -32600},
      {"a method that is no string", R"({"jsonrpc":"2.0","id":5,"method":7})", -32600},
      {"no method", R"({"jsonrpc":"2.0","id":5})", -32600},
      {"an unknown request", R"({"jsonrpc":"2.0","id":5,"method":"textDocument/nothing"})", -32601},
      {"initialize twice", R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{}})", -32600},
      {"an unknown notification", R"({"jsonrpc":"2.0","method":"$/nothing"})", 0},
      {"a change of a document never opened",
       R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///no.sma","version":2},"contentChanges":[{"text":"x"}]}})",
       0},
      {"an open without its text",
       R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///no.sma"}}})",
       0},
      {"an open of a URI that is no file",
       R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:1","version":1,"text":"x"}}})",
       0},
      {"a close of a document never opened",
       R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///no.sma"}}})",
       0},
      {"notification parameters of the wrong type",
       R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":3})", 0},
      {"a version that is a huge float",
       R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///no.sma","version":1e300,"text":"x"}}})",
       0},
      {"deeply nested arrays", std::string(100000, '[') + std::string(100000, ']'), -32600},
      {"deeply nested and cut off", std::string(100000, '['), -32700},
      {"a response from the client", R"({"jsonrpc":"2.0","id":9,"result":null})", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    LspClient client;
    client.initialize();
    const std::size_t before = client.received.size();
    client.send_raw(row.body);
    if (row.error == 0) {
      EXPECT_EQ(client.received.size(), before) << client.received.back().dump();
    } else {
      ASSERT_EQ(client.received.size(), before + 1);
      EXPECT_EQ(client.received.back()["error"]["code"], row.error) << client.received.back().dump();
    }
    client.request(77, "shutdown", nullptr);
    EXPECT_TRUE(client.response(77).contains("result")) << "the server stopped answering";
  }
}

// A change past the end of the document lands at its end; a malformed change is dropped and leaves the
// document as it was.
TEST(LanguageServer, ClampsChangesPastTheEndAndDropsMalformedOnes) {
  LspClient client;
  client.initialize();
  const std::string uri = "file:///nonexistent/clamp.sma";
  client.open(uri, kFixed);
  EXPECT_EQ(client.diagnostics(uri), json::array());
  // A line past the end: the text lands at the end (a blank line, nothing to report).
  const std::size_t before = client.received.size();
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}},
                 {"contentChanges", {{{"range", range(40, 3, 9)}, {"text", "\n"}}}}});
  ASSERT_EQ(client.received.size(), before + 1);
  EXPECT_EQ(client.received.back()["params"]["version"], 2);
  EXPECT_EQ(client.diagnostics(uri), json::array());
  // A character past the end of a line: the range ends at the line's end, before its line feed.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 3}}},
                 {"contentChanges", {{{"range", range(1, 11, 99)}, {"text", " + missing;"}}}}});
  const json after = client.diagnostics(uri);
  ASSERT_EQ(after.size(), 1u) << after.dump();
  EXPECT_EQ(after[0]["code"], 17);
  EXPECT_EQ(after[0]["range"], range(1, 14, 21));  // "  new a = 1 + missing;"

  for (const json& bad :
       {json{{"range", "x"}, {"text", ""}}, json{{"text", 5}},
        json{{"range",
              {{"start", {{"line", 1}, {"character", 1e300}}}, {"end", {{"line", 1}, {"character", 0}}}}},
             {"text", "x"}},
        json{{"range", {{"start", {{"line", "a"}}}}}, {"text", ""}}}) {
    SCOPED_TRACE(bad.dump());
    const std::size_t count = client.received.size();
    client.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", uri}, {"version", 3}}}, {"contentChanges", {bad}}});
    EXPECT_EQ(client.received.size(), count);
  }
  client.change(uri, kFixed, 4);
  EXPECT_EQ(client.diagnostics(uri), json::array());
}

// An include on disk in Latin-1: a message quoting its bytes still goes out as valid JSON.
TEST(LanguageServer, SendsMessagesQuotingBytesThatAreNotUtf8) {
  TempDir dir;
  dir.write("latin.inc", "#include <caf\xE9>\nstock f() {\n  return 1;\n}\n");
  const std::string uri = lsp::path_to_uri(dir / "main.sma");
  const json open = {{"jsonrpc", "2.0"},
                     {"method", "textDocument/didOpen"},
                     {"params",
                      {{"textDocument",
                        {{"uri", uri},
                         {"languageId", "t"},
                         {"version", 1},
                         {"text", "#include \"" + (dir / "latin.inc") + "\"\nmain() {\n  f();\n}\n"}}}}}};
  std::istringstream in(framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
                        framed(open.dump()) + framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
                        framed(R"({"jsonrpc":"2.0","method":"exit"})"));
  std::ostringstream out;
  EXPECT_EQ(lsp::serve(in, out, "/nonexistent/bin/tessera-lsp", nullptr), 0);
  const std::vector<json> messages = parse_stream(out.str());
  std::string quoted;
  for (const json& m : messages) {
    if (m.value("method", "") != "textDocument/publishDiagnostics") continue;
    for (const json& d : m["params"]["diagnostics"]) quoted += d["message"].get<std::string>();
  }
  EXPECT_NE(quoted.find("\xEF\xBF\xBD"), std::string::npos) << out.str();  // U+FFFD in place of the byte
}

TEST(LanguageServer, KeepsTheLifecycle) {
  LspClient client;
  // Before initialize: requests are refused, notifications dropped.
  client.request(3, "shutdown", nullptr);
  EXPECT_EQ(client.response(3)["error"]["code"], -32002);
  client.open("file:///nonexistent/a.sma", kBroken);
  EXPECT_EQ(client.diagnostics("file:///nonexistent/a.sma"), nullptr);
  client.request(4, "initialize", "not an object");
  EXPECT_EQ(client.response(4)["error"]["code"], -32602);

  client.initialize();
  ASSERT_TRUE(client.response(1).contains("result"));
  client.request(5, "shutdown", nullptr);
  // After shutdown only exit.
  client.request(6, "initialize", json::object());
  EXPECT_EQ(client.response(6)["error"]["code"], -32600);
  client.notify("exit", nullptr);
  EXPECT_EQ(client.server().exit_status(), 0);

  LspClient abrupt;
  abrupt.initialize();
  abrupt.notify("exit", nullptr);
  EXPECT_TRUE(abrupt.server().exit_requested());
  EXPECT_EQ(abrupt.server().exit_status(), 1);  // exit without shutdown
}

// The whole stream as the program reads it: framing problems are skipped, the session goes on.
TEST(LanguageServer, ServesAStreamWithBadFramesInIt) {
  const std::string uri = "file:///nonexistent/s.sma";
  const json open = {
      {"jsonrpc", "2.0"},
      {"method", "textDocument/didOpen"},
      {"params", {{"textDocument", {{"uri", uri}, {"languageId", "t"}, {"version", 1}, {"text", kBroken}}}}}};
  std::string stream = framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  stream += "Content-Type: x\r\n\r\n";                   // no length
  stream += "Content-Length: 5\r\n\r\n{\"jsonrpc\":1}";  // too short: a parse error, then the next is found
  stream += framed(open.dump());
  stream += framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  stream += framed(R"({"jsonrpc":"2.0","method":"exit"})");
  stream += framed(R"({"jsonrpc":"2.0","id":3,"method":"shutdown"})");  // after exit: never read
  std::istringstream in(stream);
  std::ostringstream out;
  std::vector<std::string> log;
  EXPECT_EQ(
      lsp::serve(in, out, "/nonexistent/bin/tessera-lsp", [&](const std::string& t) { log.push_back(t); }),
      0);
  const std::vector<json> messages = parse_stream(out.str());
  ASSERT_EQ(messages.size(), 4u) << out.str();
  EXPECT_EQ(messages[0]["id"], 1);
  EXPECT_EQ(messages[1]["error"]["code"], -32700);
  EXPECT_EQ(messages[2]["params"]["diagnostics"][0]["code"], 17);
  EXPECT_EQ(messages[3]["id"], 2);
  EXPECT_FALSE(log.empty());

  std::istringstream cut(framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"));
  std::ostringstream ignored;
  EXPECT_EQ(lsp::serve(cut, ignored, "/nonexistent/bin/tessera-lsp", nullptr),
            1);  // the stream ended, no exit
}

}  // namespace
}  // namespace tessera::test
