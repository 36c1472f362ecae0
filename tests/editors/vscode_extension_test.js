'use strict';
// The VS Code extension's activation outside VS Code: the editor's API and the client library are stand-ins
// that record what extension.js asks of them. Checks the server command and its setting, the documents given
// to the server, the include directories sent at start, the restart when the server's path changes, and the
// message when the server cannot start.
//   node vscode_extension_test.js <editors/vscode>
const assert = require('node:assert/strict');
const Module = require('node:module');
const path = require('node:path');

const extensionDir = path.resolve(process.argv[2]);
const settings = new Map();
const configurationListeners = [];
const errorMessages = [];
const clients = [];
let failStart = false;

const vscode = {
  workspace: {
    getConfiguration(section) {
      assert.equal(section, 'tessera');
      return { get: (key, fallback) => (settings.has(key) ? settings.get(key) : fallback) };
    },
    onDidChangeConfiguration(listener) {
      configurationListeners.push(listener);
      return { dispose: () => configurationListeners.splice(configurationListeners.indexOf(listener), 1) };
    },
  },
  window: { showErrorMessage: (text) => errorMessages.push(text) },
};

class LanguageClient {
  constructor(id, name, serverOptions, clientOptions) {
    Object.assign(this, { id, name, serverOptions, clientOptions, started: false, stopped: false });
    clients.push(this);
  }
  async start() {
    if (failStart) throw new Error('spawn tessera-lsp ENOENT');
    this.started = true;
  }
  async stop() {
    this.stopped = true;
  }
}
const languageClient = { LanguageClient, TransportKind: { stdio: 0, ipc: 1 } };

const resolve = Module._resolveFilename;
Module._resolveFilename = function (request, ...rest) {
  if (request === 'vscode' || request === 'vscode-languageclient/node') return request;
  return resolve.call(this, request, ...rest);
};
require.cache.vscode = { id: 'vscode', filename: 'vscode', loaded: true, exports: vscode };
require.cache['vscode-languageclient/node'] = {
  id: 'vscode-languageclient/node', filename: 'vscode-languageclient/node', loaded: true, exports: languageClient,
};

const manifest = require(path.join(extensionDir, 'package.json'));
const extension = require(path.join(extensionDir, manifest.main));

// As VS Code ends an extension: deactivate, then dispose what it subscribed.
async function end(context) {
  await extension.deactivate();
  for (const subscription of context.subscriptions) subscription.dispose();
}

async function changeSetting(key, value) {
  settings.set(key, value);
  for (const listener of configurationListeners)
    await listener({ affectsConfiguration: (name) => name === `tessera.${key}` || name === 'tessera' });
}

const cases = [
  ['the defaults: tessera-lsp from PATH over stdio, for files of the language', async () => {
    const context = { subscriptions: [] };
    await extension.activate(context);
    assert.equal(clients.length, 1);
    const [client] = clients;
    assert.ok(client.started);
    assert.equal(client.serverOptions.run.command, 'tessera-lsp');
    assert.equal(client.serverOptions.run.transport, languageClient.TransportKind.stdio);
    assert.deepEqual(client.clientOptions.documentSelector, [{ scheme: 'file', language: manifest.contributes.languages[0].id }]);
    assert.deepEqual(client.clientOptions.initializationOptions, { includePaths: [] });
    assert.equal(client.clientOptions.synchronize.configurationSection, 'tessera');
    assert.equal(configurationListeners.length, 1);
    await end(context);
    assert.ok(client.stopped);
    assert.equal(configurationListeners.length, 0, 'the settings listener outlives the extension');
  }],
  ['the settings: the server path and the include directories at start', async () => {
    settings.set('server.path', '/opt/tessera/bin/tessera-lsp');
    settings.set('includePaths', ['/srv/include/']);
    const context = { subscriptions: [] };
    await extension.activate(context);
    const client = clients.at(-1);
    assert.equal(client.serverOptions.run.command, '/opt/tessera/bin/tessera-lsp');
    assert.equal(client.serverOptions.debug.command, '/opt/tessera/bin/tessera-lsp');
    assert.deepEqual(client.clientOptions.initializationOptions, { includePaths: ['/srv/include/'] });
    await end(context);
  }],
  ['a new server path restarts the client; new include directories do not', async () => {
    const context = { subscriptions: [] };
    await extension.activate(context);
    const before = clients.length;
    const running = clients.at(-1);
    await changeSetting('includePaths', ['/srv/other/']);
    assert.equal(clients.length, before, 'include directories restarted the server');
    await changeSetting('server.path', '/usr/local/bin/tessera-lsp');
    assert.ok(running.stopped);
    assert.equal(clients.length, before + 1);
    assert.equal(clients.at(-1).serverOptions.run.command, '/usr/local/bin/tessera-lsp');
    assert.ok(clients.at(-1).started);
    await end(context);
    assert.ok(clients.at(-1).stopped);
  }],
  ['a server that cannot start: a message naming the setting, no crash', async () => {
    failStart = true;
    settings.set('server.path', '/nowhere/tessera-lsp');
    const context = { subscriptions: [] };
    await extension.activate(context);
    assert.equal(errorMessages.length, 1);
    assert.match(errorMessages[0], /\/nowhere\/tessera-lsp/);
    assert.match(errorMessages[0], /tessera\.server\.path/);
    await end(context);
  }],
  ['the manifest declares the settings the extension reads', async () => {
    const properties = manifest.contributes.configuration.properties;
    for (const key of ['tessera.server.path', 'tessera.includePaths']) assert.ok(properties[key], key);
    assert.equal(properties['tessera.server.path'].default, 'tessera-lsp');
    assert.deepEqual(manifest.contributes.languages[0].extensions.sort(), ['.inc', '.sma']);
  }],
];

(async () => {
  let failed = 0;
  for (const [name, body] of cases) {
    try {
      await body();
      console.log(`ok      ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAILED  ${name}: ${error.stack}`);
    }
  }
  console.log(`${cases.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
