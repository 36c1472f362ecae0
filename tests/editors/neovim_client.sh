#!/usr/bin/env bash
# Neovim, headless, with the documented configuration (editors/neovim/tessera.lua) opens a script with an error
# and checks what the language server gave it.
#   neovim_client.sh diagnostics|definition <tessera-lsp> <source dir> <scratch dir>
# Exits 77 (skipped) when the server does not offer what the mode checks.
set -euo pipefail
mode=$1 server=$2 source=$3 scratch=$4
command -v nvim >/dev/null || { echo "nvim is not installed (scripts/setup installs it)"; exit 1; }

rm -rf "$scratch" && mkdir -p "$scratch/cache" "$scratch/state" "$scratch/data" "$scratch/config"
cp -r "$source/tests/editors/fixtures/." "$scratch/"
report=$scratch/report.txt
cd "$scratch"
status=0
XDG_CACHE_HOME=$scratch/cache XDG_STATE_HOME=$scratch/state XDG_DATA_HOME=$scratch/data \
  XDG_CONFIG_HOME=$scratch/config TESSERA_REPORT=$report TESSERA_SCRIPT=main.sma TESSERA_CHECK=$mode \
  TESSERA_SYMBOL=square_area \
  timeout 60 nvim --headless --clean \
  --cmd "let g:tessera_lsp = '$server'" --cmd "let g:tessera_include_paths = ['$scratch/includes/']" \
  -c "luafile $source/editors/neovim/tessera.lua" -c "luafile $source/tests/editors/neovim_session.lua" \
  </dev/null >"$scratch/nvim.out" 2>&1 || status=$?
echo "--- what Neovim saw"
cat "$report" 2>/dev/null || echo "(no report)"
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] || { echo "nvim exited with $status"; cat "$scratch/nvim.out"; exit 1; }

failed=0
expect() {
  if grep -qE "$1" "$report"; then echo "ok: $2"; else echo "MISSING: $2 (/$1/)"; failed=1; fi
}
expect '^filetype tessera$' 'the script is of the tessera filetype'
# Error 17 on the undefined name, at its token on line 14, with the compiler's number and text.
expect '^diagnostic 14:5-14:20 severity 1 code 17 .*undefined_total' 'error 17 at the undefined name'
expect '^errors cleared after the change$' 'no error left once the name is fixed in the buffer'
if [ "$mode" = definition ]; then
  expect '^definition shapes\.inc 2:[0-9]+$' 'the definition of square_area in the include'
  expect '^line stock square_area\(side\)$' 'the cursor on the definition line'
fi
exit $failed
