// The language server's requests on a generated 10,000-line script, as an editor sends them while the author
// types: after each change (whose compile runs on the server's worker) a completion at the end of the last
// function, then a hover and a definition. Prints the median and the largest time of 20 rounds of each.
//
//   lsp_navigation_bench [--lines N] [--seed S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "language_server.h"
#include "twin_program.h"

namespace {

using tessera::lsp::json;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  tessera::twins::TwinOptions options;
  options.lang = tessera::twins::Lang::script;
  options.lines = 10000;
  options.seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--lines") == 0) options.lines = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) options.seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const std::string script = tessera::twins::generate_twin(options);

  int answers = 0;
  json last;
  tessera::lsp::LanguageServer server(
      [&](const json& message) {
        if (message.contains("id")) {
          ++answers;
          last = message;
        }
      },
      "/nonexistent/bin/tessera-lsp");
  const auto send = [&](const json& message) { server.handle(message.dump()); };
  send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"capabilities", json::object()}}}});
  send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
  const std::string uri = "file:///tmp/lsp_navigation_bench.sma";
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/didOpen"},
        {"params", {{"textDocument", {{"uri", uri}, {"languageId", "t"}, {"version", 1}, {"text", script}}}}}});
  server.wait_idle();

  // The place of the last "return" of the script: inside a function, where locals and globals are offered.
  const std::size_t at = script.rfind("return");
  const int line = static_cast<int>(std::count(script.begin(), script.begin() + static_cast<long>(at), '\n'));
  const int column = static_cast<int>(at - (script.rfind('\n', at) + 1));
  std::vector<double> completion, hover, definition;
  std::size_t items = 0;
  int id = 1;
  for (int round = 0; round < 20; ++round) {
    // A change: the worker compiles it while the requests are answered from the last index.
    // A blank before the "return": the cursor's word is empty, so that completion offers everything.
    const std::string text = script.substr(0, at) + " " + script.substr(at);
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didChange"},
          {"params",
           {{"textDocument", {{"uri", uri}, {"version", round + 2}}}, {"contentChanges", {{{"text", text}}}}}}});
    const auto time = [&](const char* method, int character, std::vector<double>& into) {
      const auto start = Clock::now();
      send({{"jsonrpc", "2.0"},
            {"id", ++id},
            {"method", method},
            {"params",
             {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}}}});
      into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    time("textDocument/completion", column + 1, completion);
    if (last.contains("result") && last["result"].contains("items")) items = last["result"]["items"].size();
    time("textDocument/hover", column + 9, hover);
    time("textDocument/definition", column + 9, definition);
    server.wait_idle();
  }
  std::printf("script: %ld lines; %zu completion items\n", options.lines, items);
  const auto report = [](const char* what, const std::vector<double>& v) {
    std::printf("%-12s median %.2f ms, largest %.2f ms (20 rounds)\n", what, median(v),
                *std::max_element(v.begin(), v.end()));
  };
  report("completion", completion);
  report("hover", hover);
  report("definition", definition);
  return answers > 0 ? 0 : 1;
}
