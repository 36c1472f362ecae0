# The editor packages and real clients of the language server. They need Node.js with the npm packages of
# editors/vscode and tests/lsp-client, and Neovim: scripts/setup installs them.
find_program(NODE_PROGRAM node)
if(NOT NODE_PROGRAM)
  set(NODE_PROGRAM node)  # the tests then fail and say so, rather than vanish
endif()
set(EDITOR_SCRATCH ${CMAKE_BINARY_DIR}/editor-tests)

# The grammar on fixture scripts that show every token class.
add_test(NAME editor_vscode_grammar
         COMMAND ${NODE_PROGRAM} node_modules/vscode-tmgrammar-test/dist/unit.js
                 -g syntaxes/tessera.tmLanguage.json test/grammar/tokens.sma test/grammar/ctrlchar.sma
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/editors/vscode)
# The extension packaged, as users install it.
add_test(NAME editor_vscode_package
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/editors/vscode_package.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/editors/tessera.vsix)
set_tests_properties(editor_vscode_package PROPERTIES TIMEOUT 300)
# The extension's activation against stand-ins of the editor's API and of the client library.
add_test(NAME editor_vscode_client
         COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/editors/vscode_extension_test.js
                 ${CMAKE_SOURCE_DIR}/editors/vscode)

# Neovim with the documented configuration; the jump to a definition is skipped while the server does not
# offer definitions.
foreach(mode diagnostics definition)
  add_test(NAME lsp_neovim_${mode}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/editors/neovim_client.sh ${mode} ${TESSERA_BIN_DIR}/tessera-lsp
                   ${CMAKE_SOURCE_DIR} ${EDITOR_SCRATCH}/neovim-${mode})
  set_tests_properties(lsp_neovim_${mode} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()

# The session through VS Code's protocol library.
add_test(NAME lsp_protocol_client
         COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/lsp-client/client.js ${TESSERA_BIN_DIR}/tessera-lsp
                 ${CMAKE_CURRENT_SOURCE_DIR}/editors/fixtures ${EDITOR_SCRATCH}/protocol-client)
set_tests_properties(lsp_protocol_client PROPERTIES TIMEOUT 180)
