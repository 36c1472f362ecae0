// The program itself, run as an editor runs it: the protocol on its standard input and output.
#include <gtest/gtest.h>

#include "lsp_client.h"
#include "process.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

const std::string kProgram = std::string(TESSERA_BIN_DIR) + "/tessera-lsp";

std::string message(const json& m) {
  return framed(m.dump());
}

TEST(LspProgram, RunsASessionOverStandardInputAndOutput) {
  TempDir dir;
  const std::string uri = "file://" + (dir / "prog.sma");
  std::string input =
      message({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
  input += message({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
  input += message(
      {{"jsonrpc", "2.0"},
       {"method", "textDocument/didOpen"},
       {"params",
        {{"textDocument",
          {{"uri", uri}, {"languageId", "t"}, {"version", 1}, {"text", "main() {\n  return nope;\n}\n"}}}}}});
  input += "not a header\r\n\r\n";
  input += message({{"jsonrpc", "2.0"},
                    {"method", "textDocument/didChange"},
                    {"params",
                     {{"textDocument", {{"uri", uri}, {"version", 2}}},
                      {"contentChanges", {{{"text", "main() {\n  return 0;\n}\n"}}}}}}});
  input +=
      message({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "workspace/symbol"}, {"params", json::object()}});
  input += message({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}});
  input += message({{"jsonrpc", "2.0"}, {"method", "exit"}});

  const ProcessResult run = run_process(kProgram, {kProgram}, dir.path(), {}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<json> got = parse_stream(run.out);
  ASSERT_EQ(got.size(), 5u) << run.out;
  EXPECT_EQ(got[0]["id"], 1);
  EXPECT_EQ(got[1]["params"]["uri"], uri);
  ASSERT_EQ(got[1]["params"]["diagnostics"].size(), 1u);
  EXPECT_EQ(got[1]["params"]["diagnostics"][0]["code"], 17);
  EXPECT_EQ(got[2]["params"]["diagnostics"], json::array());
  EXPECT_EQ(got[3]["error"]["code"], -32601);
  EXPECT_EQ(got[4]["id"], 3);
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
