#!/usr/bin/env bash
# Packages the VS Code extension into a .vsix with vsce, then checks what the package holds: the manifest with
# the language, its files, the grammar, the client and the protocol library it loads.
#   vscode_package.sh <source dir> <output .vsix>
set -euo pipefail
source=$1 out=$2
extension=$source/editors/vscode
[ -x "$extension/node_modules/.bin/vsce" ] || { echo "editors/vscode/node_modules is missing: run scripts/setup"; exit 1; }
mkdir -p "$(dirname "$out")"
rm -f "$out.partial"
(cd "$extension" && node_modules/.bin/vsce package --skip-license --allow-missing-repository --out "$out.partial")
python3 - "$out.partial" <<'PY'
import json, sys, zipfile
package = zipfile.ZipFile(sys.argv[1])
names = set(package.namelist())
required = ["extension.vsixmanifest", "extension/package.json", "extension/extension.js",
            "extension/language-configuration.json", "extension/syntaxes/tessera.tmLanguage.json",
            "extension/node_modules/vscode-languageclient/package.json",
            "extension/node_modules/vscode-languageserver-protocol/package.json"]
missing = [n for n in required if n not in names]
assert not missing, f"missing from the package: {missing}"
assert not any(n.startswith("extension/test/") for n in names), "the grammar's test files were packaged"
assert not any("/node_modules/@vscode/vsce/" in n for n in names), "development packages were packaged"
manifest = json.loads(package.read("extension/package.json"))
language = manifest["contributes"]["languages"][0]
assert language["id"] == "tessera" and sorted(language["extensions"]) == [".inc", ".sma"], language
grammar = json.loads(package.read("extension/syntaxes/tessera.tmLanguage.json"))
assert grammar["scopeName"] == manifest["contributes"]["grammars"][0]["scopeName"] == "source.tessera"
settings = manifest["contributes"]["configuration"]["properties"]
assert {"tessera.server.path", "tessera.includePaths"} <= set(settings), sorted(settings)
print(f"ok: {len(names)} files in the package")
PY
mv -f "$out.partial" "$out"
echo "packaged $out"
