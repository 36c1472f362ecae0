// Starts tessera-lsp for the scripts of the workspace and hands it the include directories of the settings.
'use strict';

const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function serverCommand() {
  return vscode.workspace.getConfiguration('tessera').get('server.path') || 'tessera-lsp';
}

async function startClient() {
  const command = serverCommand();
  const server = { command, transport: TransportKind.stdio };
  const clientOptions = {
    documentSelector: [{ scheme: 'file', language: 'tessera' }],
    initializationOptions: {
      includePaths: vscode.workspace.getConfiguration('tessera').get('includePaths', []),
    },
    // Changes of the "tessera" section reach the server as workspace/didChangeConfiguration.
    synchronize: { configurationSection: 'tessera' },
    outputChannelName: 'Tessera language server',
  };
  client = new LanguageClient('tessera', 'Tessera language server', { run: server, debug: server }, clientOptions);
  try {
    await client.start();
  } catch (error) {
    client = undefined;
    vscode.window.showErrorMessage(
      `Tessera: could not start the language server "${command}" (${error.message}). ` +
        'Set "tessera.server.path" to the tessera-lsp program.'
    );
  }
}

async function stopClient() {
  const running = client;
  client = undefined;
  if (running) await running.stop();
}

async function activate(context) {
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      // Another server program takes a restart; include directories reach the running server as they are.
      if (event.affectsConfiguration('tessera.server.path')) {
        await stopClient();
        await startClient();
      }
    })
  );
  await startClient();
}

function deactivate() {
  return stopClient();
}

module.exports = { activate, deactivate };
