// Writes the fuzz targets' seed corpora and dictionaries from the project's scripts:
//
//   make_seeds OUT_DIR SCRIPT_DIR...
//
// Every *.sma and *.inc below the script directories is a compile seed; each script that compiles gives the
// AMX files (-d0, -d1, -d3, and -d1 without the compact encoding), its assembler text, and the text as staged
// runs (one item per line) for the peephole optimiser. The compile seeds also get programs of the script
// generator (from fixed random bytes), which the mutations then take apart. The dictionaries come from the tokenizer's token table
// and the instruction table, so they follow both.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "opcodes.h"
#include "script_gen.h"
#include "tokenizer.h"

namespace {

namespace fs = std::filesystem;
using namespace tessera;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A dictionary entry: the text in double quotes with quotes, backslashes and control bytes escaped.
std::string dict_entry(const std::string& text) {
  std::string e = "\"";
  for (const unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      e += '\\';
      e += static_cast<char>(ch);
    } else if (ch < 32 || ch >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      e += hex;
    } else {
      e += static_cast<char>(ch);
    }
  }
  return e + "\"\n";
}

// A JSON string of the text: quotes, backslashes and control bytes escaped (other bytes as they are).
std::string json_string(const std::string& text) {
  std::string s = "\"";
  for (const unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      s += '\\';
      s += static_cast<char>(ch);
    } else if (ch < 32) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", ch);
      s += hex;
    } else {
      s += static_cast<char>(ch);
    }
  }
  return s + "\"";
}

std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A session of the language server's fuzz target on a script: open, the requests on it, a change of a range
// and of the whole text, close, shutdown and exit. The first byte asks for the initialize in front.
std::string lsp_session(const std::string& source) {
  const std::string doc = "{\"uri\":\"file:///fuzz/script.sma\"";
  std::string s = "\x01";
  s += framed("{\"jsonrpc\":\"2.0\",\"method\":\"initialized\",\"params\":{}}");
  s += framed("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":" + doc +
              ",\"languageId\":\"tessera\",\"version\":1,\"text\":" + json_string(source) + "}}}");
  s += framed("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"textDocument/foldingRange\",\"params\":{\"textDocument\":" +
              doc + "}}}");
  s += framed("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didChange\",\"params\":{\"textDocument\":" + doc +
              ",\"version\":2},\"contentChanges\":[{\"range\":{\"start\":{\"line\":1,\"character\":2},"
              "\"end\":{\"line\":2,\"character\":0}},\"text\":\"x = \"}]}}");
  s += framed("{\"jsonrpc\":\"2.0\",\"method\":\"workspace/didChangeConfiguration\",\"params\":{\"settings\":"
              "{\"tessera\":{\"includePaths\":[\"/fuzz/include\"],\"diagnosticsDelay\":0}}}}");
  s += framed("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didChange\",\"params\":{\"textDocument\":" + doc +
              ",\"version\":3},\"contentChanges\":[{\"text\":" + json_string(source) + "}]}}");
  s += framed("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didClose\",\"params\":{\"textDocument\":" + doc + "}}}");
  s += framed("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"shutdown\"}");
  s += framed("{\"jsonrpc\":\"2.0\",\"method\":\"exit\"}");
  return s;
}

void write_lsp_seeds(const fs::path& out) {
  std::string words;
  for (const char* word :
       {"Content-Length: ", "\r\n\r\n", "\"jsonrpc\"", "\"2.0\"", "\"id\"", "\"method\"", "\"params\"",
        "\"initialize\"", "\"initialized\"", "\"shutdown\"", "\"exit\"", "\"textDocument/didOpen\"",
        "\"textDocument/didChange\"", "\"textDocument/didClose\"", "\"textDocument/foldingRange\"",
        "\"workspace/didChangeConfiguration\"", "\"textDocument\"", "\"uri\"", "\"file:///fuzz/a.sma\"",
        "\"version\"", "\"text\"", "\"contentChanges\"", "\"range\"", "\"start\"", "\"end\"", "\"line\"",
        "\"character\"", "\"settings\"", "\"includePaths\"", "\"diagnosticsDelay\"", "\"capabilities\"",
        "\"positionEncodings\"", "\"utf-8\"", "\"initializationOptions\"", "null", "true", "1e300",
        "-1", "9223372036854775808", "\\u0000", "\\uD800"}) {
    words += dict_entry(word);
  }
  write_file(out / "lsp.dict", words);
  // Before initialize: the gate.
  write_file(out / "lsp" / "uninitialized",
             std::string(1, '\0') +
                 framed("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"shutdown\"}") +
                 framed("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"initialize\",\"params\":{\"capabilities\":"
                        "{\"general\":{\"positionEncodings\":[\"utf-8\"]}}}}"));
}

void write_dictionaries(const fs::path& out) {
  std::set<std::string> script;
#define TESSERA_SEED_TOKEN(id, text) script.insert(text);
  TESSERA_TOKEN_TABLE(TESSERA_SEED_TOKEN)
#undef TESSERA_SEED_TOKEN
  for (const char* word : {"ctrlchar", "dynamic", "library", "pack", "rational", "semicolon", "tabsize", "align",
                           "main", "printf", "print", "getchar", "Float", "bool", "true", "false", "cellmax",
                           "cellmin", "cellbits", "charbits", "charmin", "charmax", "debug", "_:", "^n", "^t",
                           "^0", "^\"", "!\"", "0x", "0b", "1.5", "'a'", "\"", "{", "}", "[", "]", "(", ")", ",",
                           ":", "?", "~", "!", "<<", "%d", "/*", "*/", "//", "\\\n", "<amxrun>", "<float>"})
    script.insert(word);
  std::string text;
  for (const std::string& s : script)
    if (s.size() > 1 && s.front() == '-' && s.back() == '-') continue;  // the token table's descriptions
    else text += dict_entry(s);
  write_file(out / "compile.dict", text);

  std::string mnemonics;
  for (std::size_t i = 1; i < amx::opcodelist.size(); ++i)
    mnemonics += dict_entry(std::string(amx::opcodelist[i].mnemonic));
  for (const char* word : {"l.", ";", "\t", "\n", "ffffffff", "80000000"}) mnemonics += dict_entry(word);
  write_file(out / "asm.dict", mnemonics);
  write_file(out / "peephole.dict", mnemonics + dict_entry(std::string("\n\0", 2)) + dict_entry("\xC0"));
}

// The assembler text as staged runs of at most 64 lines, each line an item.
std::vector<std::string> staged_runs(const std::string& asm_text) {
  std::vector<std::string> runs(1);
  std::size_t lines = 0;
  for (std::size_t start = 0; start < asm_text.size();) {
    std::size_t end = asm_text.find('\n', start);
    if (end == std::string::npos) end = asm_text.size() - 1;
    const std::string line = asm_text.substr(start, end + 1 - start);
    start = end + 1;
    if (line.empty() || line[0] != '\t') continue;  // the instructions, not labels or comments
    if (lines++ == 64) {
      runs.emplace_back();
      lines = 1;
    }
    runs.back() += line;
    runs.back() += '\0';
  }
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_seeds OUT_DIR SCRIPT_DIR...\n");
    return 2;
  }
  const fs::path out = argv[1];
  write_dictionaries(out);
  write_lsp_seeds(out);
  int scripts = 0, compiled = 0;
  for (int a = 2; a < argc; ++a) {
    for (const auto& entry : fs::recursive_directory_iterator(argv[a])) {
      const fs::path& path = entry.path();
      if (path.extension() != ".sma" && path.extension() != ".inc") continue;
      const std::string source = read_file(path);
      const std::string stem = fs::relative(path, argv[a]).string();
      std::string name;
      for (const char ch : stem) name += ch == '/' ? '_' : ch;
      ++scripts;
      write_file(out / "compile" / name, source);
      // The language server's target takes sessions on the smaller scripts, a few dozen of them.
      constexpr int kLspSeeds = 40;
      if (scripts <= kLspSeeds && source.size() <= 4096) write_file(out / "lsp" / name, lsp_session(source));
      bool ok = false;
      for (const char* level : {"-d0", "-d1", "-d3"}) {
        const fuzz::Compiled amx = fuzz::compile_in_memory(source, {level});
        if (amx.status > 1 || !amx.amx) continue;
        ok = true;
        write_file(out / "amx" / (name + level + ".amx"), std::string(amx.amx->begin(), amx.amx->end()));
        const fuzz::Compiled text = fuzz::compile_in_memory(source, {level, "-a"});
        write_file(out / "asm" / (name + level + ".asm"), text.asm_text);
        int n = 0;
        for (const std::string& run : staged_runs(text.asm_text))
          write_file(out / "peephole" / (name + level + "." + std::to_string(n++)), run);
      }
      if (const fuzz::Compiled plain = fuzz::compile_in_memory(source, {"-d1", "-C-"}); plain.amx && plain.status <= 1)
        write_file(out / "amx" / (name + "-plain.amx"), std::string(plain.amx->begin(), plain.amx->end()));
      compiled += ok;
    }
  }
  constexpr int kGeneratedSeeds = 40;
  for (int n = 0; n < kGeneratedSeeds; ++n) {
    std::mt19937 random(static_cast<std::uint32_t>(n));
    std::vector<std::uint8_t> bytes(64 + random() % 960);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const std::string script = fuzz::generate_script(bytes);
    if (script.size() <= 8192) write_file(out / "compile" / ("generated-" + std::to_string(n) + ".sma"), script);
  }
  std::printf("make_seeds: %d scripts, %d compiled, seeds in %s\n", scripts, compiled, out.c_str());
  return 0;
}
