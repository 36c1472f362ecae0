// The program itself, run as an editor runs it: the protocol on its standard input and output.
#include <gtest/gtest.h>

#include <algorithm>

#include "lsp_client.h"
#include "process.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

const std::string kProgram = std::string(TESSERA_BIN_DIR) + "/tessera-lsp";

std::string message(const json& m) {
  return framed(m.dump());
}

json open_message(const std::string& uri, const std::string& text) {
  return {
      {"jsonrpc", "2.0"},
      {"method", "textDocument/didOpen"},
      {"params", {{"textDocument", {{"uri", uri}, {"languageId", "t"}, {"version", 1}, {"text", text}}}}}};
}

// The diagnostics published for a URI in the messages; null when none were.
json published(const std::vector<json>& messages, const std::string& uri) {
  json found;
  for (const json& m : messages) {
    if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri) {
      found = m["params"]["diagnostics"];
    }
  }
  return found;
}

// All the input at once, as a fast client may send it: shutdown still answers after the diagnostics of every
// document opened before it.
TEST(LspProgram, RunsASessionOverStandardInputAndOutput) {
  TempDir dir;
  const std::string broken = "file://" + (dir / "broken.sma");
  const std::string fine = "file://" + (dir / "fine.sma");
  std::string input =
      message({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
  input += message({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
  input += message(open_message(broken, "main() {\n  return nope;\n}\n"));
  input += "not a header\r\n\r\n";
  input += message(open_message(fine, "main() {\n  return 0;\n}\n"));
  input +=
      message({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tessera/noSuchMethod"}, {"params", json::object()}});
  input += message({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}});
  input += message({{"jsonrpc", "2.0"}, {"method", "exit"}});

  const ProcessResult run = run_process(kProgram, {kProgram}, dir.path(), {}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<json> got = parse_stream(run.out);
  ASSERT_EQ(got.size(), 5u) << run.out;
  EXPECT_EQ(got[0]["id"], 1);
  EXPECT_EQ(got.back()["id"], 3);
  const json error = published(got, broken);
  ASSERT_EQ(error.size(), 1u) << run.out;
  EXPECT_EQ(error[0]["code"], 17);
  EXPECT_EQ(published(got, fine), json::array());
  const auto unknown =
      std::find_if(got.begin(), got.end(), [](const json& m) { return m.value("id", 0) == 2; });
  ASSERT_NE(unknown, got.end());
  EXPECT_EQ((*unknown)["error"]["code"], -32601);
  EXPECT_NE(run.err.find("framing"), std::string::npos) << run.err;
  EXPECT_TRUE(dir.snapshot().empty()) << "the server wrote to disk";
}

// Streams that end without exit, or hold nothing usable: the program ends with status 1 and no signal.
TEST(LspProgram, EndsCleanlyOnStreamsWithoutExit) {
  const std::string cases[] = {
      "",
      "garbage without any header",
      "Content-Length: 100000000\r\n\r\n{}",
      "Content-Length: 5\r\n\r\n\xFF\xFE\x00\x01\x02",
      framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") + framed("{"),
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input.substr(0, 40));
    const ProcessResult run = run_process(kProgram, {kProgram}, "", {}, input);
    EXPECT_EQ(run.status, 1) << run.err;
  }
}

}  // namespace
}  // namespace tessera::test
