// Navigation, completion, signature help and semantic tokens, driven as an editor drives them: a workspace
// of a script, an include of its own, one of the default include directory and a second script that is not
// open.
#include <gtest/gtest.h>

#include <algorithm>

#include "documents.h"
#include "lsp_client.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

// Lines and columns below are counted from 0, as the protocol counts them.
const char* const kUtil =
    "// Adds two numbers.\n"      // 0
    "stock add(a, b = 2) {\n"     // 1: add at 6
    "  return a + b;\n"           // 2
    "}\n";                        // 3
// Written under bin/include next to the program path the client is given, while includePaths lists
// only inc, so <dflt> must be found through that default include directory; rename refuses dflt_fn
// for this reason.
const char* const kDefault = "stock dflt_fn() {\n  return 1;\n}\n";
// Every case below points into this text by the line and column comments beside it, so inserting
// or moving a single character here shifts the expected positions in almost every test.
const char* const kMain =
    "#include <util>\n"                    // 0
    "#include <dflt>\n"                    // 1
    "enum Color { Red, Green = 5 }\n"      // 2: Color at 5, Red at 13, Green at 18
    "const MAX = 10;\n"                    // 3: MAX at 6
    "new Float:ratio;\n"                   // 4: Float at 4, ratio at 10
    "new counts[MAX];\n"                   // 5: counts at 4, MAX at 11
    "/* Says hello. */\n"                  // 6
    "forward greet(who, times = 1);\n"     // 7: greet at 8
    "native print(const text[]);\n"        // 8: print at 7
    "main() {\n"                           // 9
    "  new total = add(1, MAX);\n"         // 10: total at 6, add at 14, MAX at 21
    "  for (new i = 0; i < total; i++) {\n"  // 11: i at 11, i at 18, total at 22, i at 29
    "    counts[i] = Red + dflt_fn();\n"   // 12: counts at 4, i at 11, Red at 16, dflt_fn at 22
    "  }\n"                                // 13
    "  greet(total);\n"                    // 14: greet at 2, total at 8
    "loop:\n"                              // 15: loop at 0
    "  if (total > 100) goto loop;\n"      // 16: total at 6, loop at 24
    "  new Color:c = Green;\n"             // 17: Color at 6, c at 12, Green at 16
    "  print(\"x\");\n"                    // 18: print at 2
    "  ratio = 1;\n"                       // 19
    "  return c;\n"                        // 20
    "}\n"                                  // 21
    "greet(who, times = 1) {\n"            // 22: greet at 0, who at 6
    "  return who + times;\n"              // 23: who at 9
    "}\n";                                 // 24
// other.sma is written but never opened, so finding its call of add at 2:9 needs the server to
// read the workspace from disk.
const char* const kOther = "#include <util>\nmain() {\n  return add(3);\n}\n";  // add at 9 on line 2

// Used both to build requests and to compare whole start objects in results, so the keys must be
// exactly the protocol's line and character.
json pos(int line, int character) {
  return {{"line", line}, {"character", character}};
}

class Navigation : public ::testing::Test {
 protected:
  // The files go to disk before initialize so the workspace under rootUri already holds them. The
  // initialize answer (id 1) is left unread here and fetched later by response(1). Opening
  // main.sma last compiles it with both includes in place.
  void SetUp() override {
    dir.write("inc/util.inc", kUtil);
    dir.write("bin/include/dflt.inc", kDefault);
    dir.write("other.sma", kOther);
    dir.write("main.sma", kMain);
    client.request(1, "initialize",
                   {{"processId", nullptr},
                    {"rootUri", lsp::path_to_uri(dir.path())},
                    {"capabilities", json::object()},
                    {"initializationOptions", {{"includePaths", {dir / "inc"}}}}});
    client.notify("initialized", json::object());
    client.open(main_uri, kMain);
  }
  // The id is incremented before sending, so the first call uses 2, after the 1 of initialize.
  json ask(const std::string& method, json params) {
    client.request(++id, method, params);
    return client.response(id);
  }
  // Any textDocument or position already in extra is overwritten, and the document is always
  // main.sma.
  json at(const std::string& method, int line, int character, json extra = json::object()) {
    extra["textDocument"] = {{"uri", main_uri}};
    extra["position"] = pos(line, character);
    return ask(method, extra);
  }

  // Members initialize in declaration order, so dir must come before client and the URIs, whose
  // initializers use it.
  TempDir dir;
  LspClient client{dir / "bin/tessera-lsp"};
  std::string main_uri = lsp::path_to_uri(dir / "main.sma");
  std::string util_uri = lsp::path_to_uri(dir / "inc/util.inc");
  std::string other_uri = lsp::path_to_uri(dir / "other.sma");
  // Holds the last id used. CompletionOffersWhatFitsThePlace also draws document versions from it,
  // so versions keep rising.
  int id = 1;
};

TEST_F(Navigation, AnnouncesEachCapability) {
  // Response 1 is the answer to the initialize request sent in SetUp.
  const json caps = client.response(1)["result"]["capabilities"];
  for (const char* name : {"definitionProvider", "declarationProvider", "referencesProvider",
                           "documentHighlightProvider", "renameProvider", "hoverProvider", "documentSymbolProvider",
                           "workspaceSymbolProvider", "completionProvider", "signatureHelpProvider",
                           "semanticTokensProvider"}) {
    EXPECT_TRUE(caps.contains(name)) << name;
  }
  EXPECT_EQ(caps["semanticTokensProvider"]["full"], true);
  // The fixture compiles: warnings only.
  for (const json& d : client.diagnostics(main_uri)) EXPECT_EQ(d["severity"], 2) << d.dump();
}

TEST_F(Navigation, DefinitionAndDeclarationOfEveryKindOfSymbol) {
  struct Case {
    const char* what;
    const char* method;
    int line, character;
    std::string uri;
    int target_line, target_character;
  };
  // Kept as a named string so the c_str pointers stored in cases stay valid for the whole loop.
  const std::string d = "textDocument/definition";
  // Positions are asked one character inside a name, for example add at 10:15 where the name
  // starts at 14, so lookup must work from inside a name and not only at its start.
  const Case cases[] = {
      {"a function in an include", d.c_str(), 10, 15, util_uri, 1, 6},
      {"an #include line", d.c_str(), 0, 11, util_uri, 0, 0},
      {"a function's body after its forward declaration", d.c_str(), 14, 3, main_uri, 22, 0},
      {"the forward declaration itself", "textDocument/declaration", 14, 3, main_uri, 7, 8},
      {"a local of a for loop", d.c_str(), 12, 11, main_uri, 11, 11},
      {"a local", d.c_str(), 16, 7, main_uri, 10, 6},
      {"a label", d.c_str(), 16, 25, main_uri, 15, 0},
      {"an enumeration member", d.c_str(), 12, 17, main_uri, 2, 13},
      {"a tag declared by an enumeration", d.c_str(), 17, 7, main_uri, 2, 5},
      {"a constant in a dimension", d.c_str(), 5, 12, main_uri, 3, 6},
      {"a parameter", d.c_str(), 23, 10, main_uri, 22, 6},
      {"a native", d.c_str(), 18, 3, main_uri, 8, 7},
      {"a global", d.c_str(), 19, 3, main_uri, 4, 10},
  };
  for (const Case& c : cases) {
    const json r = at(c.method, c.line, c.character);
    // ASSERT ends the whole test at the first case that does not give exactly one location.
    ASSERT_TRUE(r.contains("result") && r["result"].is_array() && r["result"].size() == 1) << c.what << r.dump();
    EXPECT_EQ(r["result"][0]["uri"], c.uri) << c.what;
    EXPECT_EQ(r["result"][0]["range"]["start"], pos(c.target_line, c.target_character)) << c.what << r.dump();
  }
  // Nothing to go to: a keyword, a number.
  EXPECT_EQ(at(d, 20, 3)["result"], nullptr);
  // 16:14 lies inside the number 100.
  EXPECT_EQ(at(d, 16, 14)["result"], nullptr);
}

// Every place of a symbol, sorted by URI and position.
std::vector<std::string> places(const json& locations) {
  std::vector<std::string> out;
  for (const json& l : locations) {
    // Keeps only the text after the last '/', giving for example "util.inc:1:6-9". Only the end
    // character is kept, since every name fits on one line.
    out.push_back(l["uri"].get<std::string>().substr(l["uri"].get<std::string>().rfind('/') + 1) + ":" +
                  std::to_string(l["range"]["start"]["line"].get<int>()) + ":" +
                  std::to_string(l["range"]["start"]["character"].get<int>()) + "-" +
                  std::to_string(l["range"]["end"]["character"].get<int>()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Navigation, ReferencesCoverTheWorkspaceAndHonourIncludeDeclaration) {
  // "add" is declared in the include; main.sma (open) and other.sma (never opened) call it.
  const json with = at("textDocument/references", 10, 14, {{"context", {{"includeDeclaration", true}}}});
  // With includeDeclaration set, the declaration util.inc:1:6-9 joins the two calls.
  EXPECT_EQ(places(with["result"]),
            (std::vector<std::string>{"main.sma:10:14-17", "other.sma:2:9-12", "util.inc:1:6-9"}))
      << with.dump();
  const json without = at("textDocument/references", 10, 14, {{"context", {{"includeDeclaration", false}}}});
  EXPECT_EQ(places(without["result"]), (std::vector<std::string>{"main.sma:10:14-17", "other.sma:2:9-12"}));

  // A local: only its function; asked at the declaration itself.
  const json total = at("textDocument/references", 10, 7, {{"context", {{"includeDeclaration", true}}}});
  // Asked at 10:7 inside the declaration of total. The expected places are its declaration, the
  // loop condition, the argument to greet and the if, all in main.sma.
  EXPECT_EQ(places(total["result"]), (std::vector<std::string>{"main.sma:10:6-11", "main.sma:11:22-27",
                                                               "main.sma:14:8-13", "main.sma:16:6-11"}));
  // The same from inside the include, which is not open: its compile by main.sma knows it.
  const json from_include = ask("textDocument/references", {{"textDocument", {{"uri", util_uri}}},
                                                            {"position", pos(1, 7)},
                                                            {"context", {{"includeDeclaration", false}}}});
  // Without the declaration, the two places are the calls in main.sma and other.sma.
  EXPECT_EQ(places(from_include["result"]).size(), 2u) << from_include.dump();

  // Asked at the i of the loop condition.
  const json highlight = at("textDocument/documentHighlight", 11, 18);
  ASSERT_TRUE(highlight["result"].is_array()) << highlight.dump();
  EXPECT_EQ(highlight["result"].size(), 4u) << highlight.dump();  // i: declared, compared, incremented, indexed
}

TEST_F(Navigation, RenameEditsEveryPlaceOrIsRefusedWithAMessage) {
  const json edit = at("textDocument/rename", 10, 14, {{"newName", "sum"}});
  ASSERT_TRUE(edit.contains("result")) << edit.dump();
  const json changes = edit["result"]["changes"];
  // One entry per file, keyed by URI: main.sma, other.sma and util.inc.
  ASSERT_EQ(changes.size(), 3u) << changes.dump();
  for (const auto& [uri, edits] : changes.items()) {
    for (const json& e : edits) {
      EXPECT_EQ(e["newText"], "sum");
      // Each edit covers exactly the three characters of add.
      EXPECT_EQ(e["range"]["end"]["character"].get<int>() - e["range"]["start"]["character"].get<int>(), 3);
    }
  }
  EXPECT_EQ(changes[other_uri].size(), 1u);

  struct Refusal {
    const char* what;
    int line, character;
    const char* new_name;
    const char* message_part;
  };
  // The two name refusals ask at 10:7 inside total, a local that can be renamed, so the error must
  // come from the new name alone. 20:4 lies inside return.
  const Refusal refusals[] = {
      {"a native", 18, 3, "shout", "native"},
      {"a function of the default include directory", 12, 24, "mine", "default include directory"},
      {"a keyword", 20, 4, "give", "keyword"},
      {"a name that is a keyword", 10, 7, "while", "not a valid name"},
      {"a name that is no identifier", 10, 7, "9lives", "not a valid name"},
  };
  for (const Refusal& r : refusals) {
    const json answer = at("textDocument/rename", r.line, r.character, {{"newName", r.new_name}});
    ASSERT_TRUE(answer.contains("error")) << r.what << answer.dump();
    EXPECT_NE(answer["error"]["message"].get<std::string>().find(r.message_part), std::string::npos)
        << r.what << answer.dump();
  }
}

TEST_F(Navigation, HoverShowsTheDeclarationItsPlaceAndTheCommentAbove) {
  const json add = at("textDocument/hover", 10, 15)["result"]["contents"]["value"];
  ASSERT_TRUE(add.is_string()) << add.dump();
  const std::string text = add.get<std::string>();
  EXPECT_NE(text.find("stock add(a, b = 2)"), std::string::npos) << text;
  EXPECT_NE(text.find("util.inc:2"), std::string::npos) << text;
  EXPECT_NE(text.find("Adds two numbers."), std::string::npos) << text;

  const std::string greet = at("textDocument/hover", 14, 3)["result"]["contents"]["value"].get<std::string>();
  EXPECT_NE(greet.find("forward greet(who, times = 1)"), std::string::npos) << greet;
  EXPECT_NE(greet.find("Says hello."), std::string::npos) << greet;

  const std::string counts = at("textDocument/hover", 12, 5)["result"]["contents"]["value"].get<std::string>();
  EXPECT_NE(counts.find("new counts[MAX]"), std::string::npos) << counts;
  EXPECT_NE(counts.find("[10]"), std::string::npos) << counts;
  const std::string ratio = at("textDocument/hover", 19, 3)["result"]["contents"]["value"].get<std::string>();
  EXPECT_NE(ratio.find("tag Float"), std::string::npos) << ratio;
}

TEST_F(Navigation, DocumentAndWorkspaceSymbols) {
  const json symbols = ask("textDocument/documentSymbol", {{"textDocument", {{"uri", main_uri}}}})["result"];
  std::map<std::string, json> by_name;
  // Keyed by name, so of two symbols with the same name only the last is kept.
  for (const json& s : symbols) by_name[s["name"]] = s;
  struct Expect {
    const char* name;
    int kind;
  };
  // Kinds are the protocol's SymbolKind numbers: 10 enum, 14 constant, 13 variable, 12 function.
  for (const Expect& e : {Expect{"Color", 10}, Expect{"MAX", 14}, Expect{"ratio", 13}, Expect{"counts", 13},
                          Expect{"greet", 12}, Expect{"print", 12}, Expect{"main", 12}}) {
    ASSERT_TRUE(by_name.count(e.name)) << e.name << symbols.dump();
    EXPECT_EQ(by_name[e.name]["kind"], e.kind) << e.name;
  }
  EXPECT_FALSE(by_name.count("add")) << "declared in another file";
  EXPECT_FALSE(by_name.count("total")) << "a local";
  // Children keep source order, Red then Green, so index 1 is Green.
  ASSERT_EQ(by_name["Color"]["children"].size(), 2u);
  EXPECT_EQ(by_name["Color"]["children"][1]["name"], "Green");
  EXPECT_EQ(by_name["main"]["range"]["start"]["line"], 9);
  EXPECT_EQ(by_name["main"]["range"]["end"]["line"], 21);
  EXPECT_EQ(by_name["main"]["selectionRange"]["start"], pos(9, 0));

  // Only add contains "ad". Its location is the declaration in util.inc, not a call.
  const json found = ask("workspace/symbol", {{"query", "ad"}})["result"];
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["name"], "add");
  EXPECT_EQ(found[0]["location"]["uri"], util_uri);
}

TEST_F(Navigation, SemanticTokensTellWhatEachNameIs) {
  const json r = ask("textDocument/semanticTokens/full", {{"textDocument", {{"uri", main_uri}}}});
  // The legend comes from the initialize answer and maps type indexes and modifier bits to names.
  const json legend = client.response(1)["result"]["capabilities"]["semanticTokensProvider"]["legend"];
  const json data = r["result"]["data"];
  // Each token is five integers: line delta, start delta, length, type index and modifier bits.
  ASSERT_EQ(data.size() % 5, 0u);
  // Decoded: "line:character:length" to "type[+modifier...]".
  std::map<std::string, std::string> tokens;
  int line = 0, character = 0;
  for (std::size_t i = 0; i < data.size(); i += 5) {
    line += data[i].get<int>();
    // The start is relative to the previous token only when the line delta is 0; otherwise it is
    // absolute. For example, add at 10:14 after total at 10:6 arrives as 0, 8.
    character = data[i].get<int>() == 0 ? character + data[i + 1].get<int>() : data[i + 1].get<int>();
    std::string type = legend["tokenTypes"][data[i + 3].get<int>()];
    // Modifiers are a bit set indexing legend tokenModifiers, and only bits 0 to 3 are read.
    for (int bit = 0; bit < 4; ++bit) {
      if (data[i + 4].get<int>() & (1 << bit)) type += "+" + legend["tokenModifiers"][bit].get<std::string>();
    }
    tokens[std::to_string(line) + ":" + std::to_string(character) + ":" + std::to_string(data[i + 2].get<int>())] =
        type;
  }
  // A native such as print carries defaultLibrary, plus declaration at its declaration on 8:7.
  // Constants and enum members carry readonly.
  const std::map<std::string, std::string> expected = {
      {"10:14:3", "function"},
      {"18:2:5", "function+defaultLibrary"},
      {"8:7:5", "function+declaration+defaultLibrary"},
      {"10:21:3", "variable+readonly"},
      {"12:16:3", "enumMember+readonly"},
      {"17:6:5", "enum"},
      {"4:4:5", "type+declaration"},
      {"23:9:3", "parameter"},
      {"12:4:6", "variable"},
      {"16:24:4", "label"},
  };
  for (const auto& [where, type] : expected) {
    ASSERT_TRUE(tokens.count(where)) << where << " " << r.dump();
    EXPECT_EQ(tokens[where], type) << where;
  }
}

// The labels a completion offers at a place of a changed buffer.
std::set<std::string> labels(const json& response) {
  std::set<std::string> out;
  for (const json& item : response["result"]["items"]) out.insert(item["label"].get<std::string>());
  return out;
}

TEST_F(Navigation, CompletionOffersWhatFitsThePlace) {
  // The buffer as the author types, without a compile in between: the last compile's index serves.
  std::string typed = kMain;
  // Each call starts again from typed, which stays kMain, and inserts text plus a line feed after
  // the first match of insert_after, so the text forms a new line. The caller's line must be that
  // new line's number.
  const auto completion_at = [&](const std::string& insert_after, const std::string& text, int line) {
    std::string buffer = typed;
    const std::size_t at = buffer.find(insert_after) + insert_after.size();
    buffer.insert(at, text + "\n");
    // wait is off only while sending the change and is back on for the completion request. ++id as
    // the version keeps versions rising.
    client.wait = false;
    client.change(main_uri, buffer, ++id);
    client.wait = true;
    // The column counts from the start of the inserted line to the end of the text. Inserting "
    // new Co" after "main() {\n" puts line_start at at, so the column is 8.
    const std::size_t line_start = buffer.rfind('\n', at - 1) + 1;
    return ask("textDocument/completion",
               {{"textDocument", {{"uri", main_uri}}},
                {"position", pos(line, static_cast<int>(at + text.size() - line_start))}});
  };

  const std::set<std::string> in_loop = labels(completion_at("    counts[i] = Red + dflt_fn();\n", "    t", 13));
  EXPECT_TRUE(in_loop.count("total")) << "a local of the function";
  EXPECT_FALSE(in_loop.count("times")) << "a parameter of another function";
  const std::set<std::string> any = labels(completion_at("    counts[i] = Red + dflt_fn();\n", "    ", 13));
  for (const char* name : {"i", "total", "counts", "ratio", "MAX", "Red", "Green", "add", "print", "greet", "while",
                           "return"}) {
    EXPECT_TRUE(any.count(name)) << name;
  }
  // The tag form "Color:" belongs only after new, as the next checks show.
  EXPECT_FALSE(any.count("Color:")) << "not a tag position";
  const std::set<std::string> in_greet = labels(completion_at("  return who + times;\n", "  ", 24));
  EXPECT_TRUE(in_greet.count("who") && in_greet.count("times"));
  EXPECT_FALSE(in_greet.count("total") || in_greet.count("i")) << "locals of main";

  EXPECT_TRUE(labels(completion_at("main() {\n", "  new Co", 10)).count("Color:"));
  EXPECT_TRUE(labels(completion_at("main() {\n", "  new Fl", 10)).count("Float:"));
  EXPECT_EQ(labels(completion_at("main() {\n", "#inc", 10)), (std::set<std::string>{"include"}));
  // Include names are offered without their .inc, both from includePaths (util) and from the
  // default directory (dflt).
  EXPECT_EQ(labels(completion_at("main() {\n", "#include <ut", 10)), (std::set<std::string>{"util"}));
  EXPECT_EQ(labels(completion_at("main() {\n", "#include <df", 10)), (std::set<std::string>{"dflt"}));

  // Functions come with their arguments.
  const json items = completion_at("main() {\n", "  ad", 10)["result"]["items"];
  const auto add = std::find_if(items.begin(), items.end(), [](const json& i) { return i["label"] == "add"; });
  ASSERT_NE(add, items.end()) << items.dump();
  EXPECT_EQ((*add)["labelDetails"]["detail"], "(a, b = 2)");
}

TEST_F(Navigation, SignatureHelpMarksTheActiveArgument) {
  std::string buffer = kMain;
  const std::string call = "  add(1, ";
  buffer.insert(buffer.find("main() {\n") + 9, call + "\n");
  client.change(main_uri, buffer, 2);
  const json r = ask("textDocument/signatureHelp",
                     {{"textDocument", {{"uri", main_uri}}}, {"position", pos(10, static_cast<int>(call.size()))}});
  ASSERT_TRUE(r["result"].is_object()) << r.dump();
  EXPECT_EQ(r["result"]["activeParameter"], 1);
  EXPECT_EQ(r["result"]["signatures"][0]["label"], "stock add(a, b = 2)");
  EXPECT_EQ(r["result"]["signatures"][0]["parameters"],
            json::parse(R"([{"label":"a"},{"label":"b = 2"}])"));
  EXPECT_EQ(r["result"]["signatures"][0]["documentation"], "Adds two numbers.");
  // Outside any call there is no signature.
  EXPECT_EQ(at("textDocument/signatureHelp", 9, 0)["result"], nullptr);
}

TEST_F(Navigation, RequestsOnUnknownDocumentsOrPlacesAreAnsweredNotCrashed) {
  const json unknown = ask("textDocument/definition", {{"textDocument", {{"uri", "file:///nowhere/x.sma"}}},
                                                       {"position", pos(0, 0)}});
  ASSERT_TRUE(unknown.contains("error")) << unknown.dump();
  // -32602 is the JSON-RPC code for invalid params.
  EXPECT_EQ(unknown["error"]["code"], -32602);
  // Places past the end of the document, and a position of the wrong type.
  EXPECT_EQ(at("textDocument/definition", 500, 3)["result"], nullptr);
  // The line lies far beyond the int range and the character is negative; the answer is still a
  // null result.
  const json far = ask("textDocument/references", {{"textDocument", {{"uri", main_uri}}},
                                                   {"position", {{"line", 1000000000000LL}, {"character", -5}}},
                                                   {"context", {{"includeDeclaration", true}}}});
  EXPECT_EQ(far["result"], nullptr) << far.dump();
  EXPECT_EQ(at("textDocument/hover", 0, 9999)["result"], nullptr);
  // A position that is a string gets an error response.
  const json bad = ask("textDocument/completion", {{"textDocument", {{"uri", main_uri}}}, {"position", "here"}});
  EXPECT_TRUE(bad.contains("error")) << bad.dump();
  // A place past the end still gets an items array.
  EXPECT_TRUE(at("textDocument/completion", 999, 0)["result"]["items"].is_array());
}

}  // namespace
}  // namespace tessera::test
