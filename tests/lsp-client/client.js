'use strict';
// Drives tessera-lsp through the protocol library of VS Code's client (vscode-languageserver-protocol over
// vscode-jsonrpc), one session from initialize to exit: diagnostics on open, in an include, cleared when fixed
// and after a change of settings, then every request of the editor's features. A request is checked when the
// server announces its capability and reported as skipped when it does not.
//   node client.js <tessera-lsp> <fixture dir> <scratch dir>
// The last line is "N passed, N failed, N skipped"; the exit status is 1 when a check failed.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const lsp = require('vscode-languageserver-protocol/node');

const [serverPath, fixtureDir, scratchArg] = process.argv.slice(2);
if (!serverPath || !fixtureDir || !scratchArg) {
  console.error('usage: node client.js <tessera-lsp> <fixture dir> <scratch dir>');
  process.exit(2);
}
const scratch = path.resolve(scratchArg);
const REQUEST_TIMEOUT_MS = 15000;

// The fixture: main.sma (an undefined name on line 14) and includes/shapes.inc; a script whose include has an
// error is added here.
fs.rmSync(scratch, { recursive: true, force: true });
fs.cpSync(fixtureDir, scratch, { recursive: true });
fs.writeFileSync(path.join(scratch, 'includes', 'faulty.inc'), 'stock faulty()\n{\n    return missing_name;\n}\n');
fs.writeFileSync(path.join(scratch, 'uses_faulty.sma'), '#include <faulty>\n\nmain()\n{\n    faulty();\n}\n');
const includeDir = path.join(scratch, 'includes') + path.sep;
const uriOf = (name) => pathToFileURL(path.join(scratch, name)).href;
const mainUri = uriOf('main.sma');
const shapesUri = uriOf('includes/shapes.inc');
const faultyUri = uriOf('includes/faulty.inc');
const mainText = fs.readFileSync(path.join(scratch, 'main.sma'), 'utf8');
const mainLines = mainText.split('\n');
// Line 14 (index 13) assigns to a name never declared; the fixed text uses the local instead.
assert.equal(mainLines[13], '    undefined_total = area;', 'the fixture main.sma changed');
const fixedText = mainText.replace('    undefined_total = area;', '    area = area * 2;');

const results = { passed: 0, failed: 0, skipped: 0 };
let capabilities = {};

function within(ms, promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer to ${what} within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function check(name, body) {
  try {
    await body();
    results.passed++;
    console.log(`ok      ${name}`);
  } catch (error) {
    results.failed++;
    console.log(`FAILED  ${name}: ${error && error.stack ? error.stack : error}`);
  }
}

// A check of a feature the server may not offer yet: skipped (and said so) while its capability is absent.
async function feature(name, capability, body) {
  if (!capabilities[capability]) {
    results.skipped++;
    console.log(`skipped ${name}: the server does not announce ${capability}`);
    return;
  }
  await check(name, body);
}

// --- the server and the connection
const child = spawn(path.resolve(serverPath), [], { cwd: scratch, stdio: ['pipe', 'pipe', 'pipe'] });
child.on('error', (error) => {
  console.log(`FAILED  the server did not start: ${error.message}`);
  process.exit(1);
});
let serverLog = '';
child.stderr.on('data', (chunk) => (serverLog += chunk));
const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
const connection = lsp.createProtocolConnection(
  new lsp.StreamMessageReader(child.stdout),
  new lsp.StreamMessageWriter(child.stdin)
);

// The latest diagnostics of each URI, and waiters for a list that satisfies a test.
const published = new Map();
let waiters = [];
connection.onNotification(lsp.PublishDiagnosticsNotification.type, (params) => {
  published.set(params.uri, params);
  waiters = waiters.filter((w) => {
    if (w.uri !== params.uri || !w.test(params)) return true;
    w.resolve(params);
    return false;
  });
});
// Workspace configuration, should the server ask for it.
connection.onRequest(lsp.ConfigurationRequest.type, (params) =>
  params.items.map((item) => (item.section === 'tessera' ? { includePaths: [includeDir] } : null))
);
connection.onRequest(lsp.RegistrationRequest.type, () => null);
connection.onRequest(lsp.WorkDoneProgressCreateRequest.type, () => null);
connection.onNotification(lsp.LogMessageNotification.type, () => {});
connection.onNotification(lsp.ShowMessageNotification.type, () => {});
connection.listen();

function diagnosticsWhere(uri, test, what) {
  const now = published.get(uri);
  if (now && test(now)) return Promise.resolve(now);
  return within(REQUEST_TIMEOUT_MS, new Promise((resolve) => waiters.push({ uri, test, resolve })), what);
}

function request(type, params) {
  return within(REQUEST_TIMEOUT_MS, connection.sendRequest(type, params), type.method);
}

const at = (uri, line, character) => ({ textDocument: { uri }, position: { line, character } });
const errors = (params) => params.diagnostics.filter((d) => d.severity === lsp.DiagnosticSeverity.Error);
const sameRange = (a, b) =>
  a.start.line === b.start.line && a.start.character === b.start.character &&
  a.end.line === b.end.line && a.end.character === b.end.character;
// Definition answers come as a Location, a list of them, or LocationLinks.
function locations(answer) {
  if (!answer) return [];
  const list = Array.isArray(answer) ? answer : [answer];
  return list.map((l) => (l.targetUri ? { uri: l.targetUri, range: l.targetSelectionRange || l.targetRange } : l));
}
function symbolNames(symbols) {
  const names = [];
  const walk = (list) => {
    for (const s of list || []) {
      names.push(s.name);
      walk(s.children);
    }
  };
  walk(symbols);
  return names;
}
function hoverText(hover) {
  const parts = Array.isArray(hover.contents) ? hover.contents : [hover.contents];
  return parts.map((p) => (typeof p === 'string' ? p : p.value)).join('\n');
}

async function session() {
  const init = await request(lsp.InitializeRequest.type, {
    processId: process.pid,
    rootUri: pathToFileURL(scratch).href,
    workspaceFolders: [{ uri: pathToFileURL(scratch).href, name: 'scripts' }],
    initializationOptions: { includePaths: [includeDir] },
    capabilities: {
      general: { positionEncodings: ['utf-16'] },
      workspace: { configuration: true, workspaceFolders: true, symbol: {}, didChangeConfiguration: {} },
      textDocument: {
        synchronization: { didSave: false },
        publishDiagnostics: { versionSupport: true },
        definition: { linkSupport: true },
        declaration: { linkSupport: true },
        references: {},
        documentHighlight: {},
        hover: { contentFormat: ['markdown', 'plaintext'] },
        completion: { completionItem: { snippetSupport: false } },
        signatureHelp: { signatureInformation: { parameterInformation: { labelOffsetSupport: true } } },
        documentSymbol: { hierarchicalDocumentSymbolSupport: true },
        rename: { prepareSupport: true },
        foldingRange: {},
        semanticTokens: {
          requests: { full: true },
          tokenTypes: ['function', 'variable', 'parameter', 'enumMember', 'type', 'macro', 'label', 'keyword'],
          tokenModifiers: ['declaration', 'readonly', 'defaultLibrary'],
          formats: ['relative'],
        },
      },
    },
  });
  capabilities = init.capabilities || {};
  await check('initialize: the server names itself and syncs documents', async () => {
    assert.equal(init.serverInfo && init.serverInfo.name, 'tessera-lsp');
    assert.ok(capabilities.textDocumentSync, 'no textDocumentSync');
    assert.equal(capabilities.positionEncoding || 'utf-16', 'utf-16');
  });
  await connection.sendNotification(lsp.InitializedNotification.type, {});

  await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri: mainUri, languageId: 'tessera', version: 1, text: mainText },
  });
  await check('diagnostics on open: error 17 at the undefined name, with the compiler\'s text', async () => {
    const params = await diagnosticsWhere(mainUri, (p) => p.version === 1, 'diagnostics of main.sma');
    const found = errors(params).find((d) => String(d.code) === '17');
    assert.ok(found, `no error 17 in ${JSON.stringify(params.diagnostics)}`);
    assert.ok(sameRange(found.range, { start: { line: 13, character: 4 }, end: { line: 13, character: 19 } }),
      `range ${JSON.stringify(found.range)}`);
    assert.match(found.message, /undefined_total/);
  });

  await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri: uriOf('uses_faulty.sma'), languageId: 'tessera', version: 1,
      text: fs.readFileSync(path.join(scratch, 'uses_faulty.sma'), 'utf8') },
  });
  await check('diagnostics in an include are attached to the include', async () => {
    const params = await diagnosticsWhere(faultyUri, (p) => errors(p).length > 0, 'diagnostics of faulty.inc');
    const found = errors(params).find((d) => String(d.code) === '17');
    assert.ok(found, JSON.stringify(params.diagnostics));
    assert.equal(found.range.start.line, 2);
    assert.match(found.message, /missing_name/);
  });
  await check('an include open in the editor is read from its buffer: fixing it there clears its errors',
    async () => {
      await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
        textDocument: { uri: faultyUri, languageId: 'tessera', version: 1,
          text: 'stock faulty()\n{\n    return 0;\n}\n' },
      });
      await diagnosticsWhere(faultyUri, (p) => errors(p).length === 0, 'the cleared diagnostics of faulty.inc');
    });

  await connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri: mainUri, version: 2 },
    contentChanges: [{ text: fixedText }],
  });
  await check('diagnostics after a change: the error is cleared when fixed', async () => {
    const params = await diagnosticsWhere(mainUri, (p) => p.version === 2, 'diagnostics of version 2');
    assert.deepEqual(errors(params), []);
  });

  await check('settings through workspace/didChangeConfiguration: include directories', async () => {
    await connection.sendNotification(lsp.DidChangeConfigurationNotification.type,
      { settings: { tessera: { includePaths: [] } } });
    // Without its include directory the script cannot find <shapes>: fatal error 100.
    await diagnosticsWhere(mainUri, (p) => errors(p).some((d) => String(d.code) === '100'), 'error 100');
    await connection.sendNotification(lsp.DidChangeConfigurationNotification.type,
      { settings: { tessera: { includePaths: [includeDir] } } });
    await diagnosticsWhere(mainUri, (p) => errors(p).length === 0, 'diagnostics with the directory back');
  });

  // Positions in the fixed main.sma (lines from 0):
  //   5  total_area(first, second)
  //   7      return square_area(first) + square_area(second);
  //   12     new area = total_area(3, 4);
  //   13     area = area * 2;
  //   14     log_value(area);
  await feature('definition: from a call to the function in the include', 'definitionProvider', async () => {
    const found = locations(await request(lsp.DefinitionRequest.type, at(mainUri, 7, 13)));
    assert.equal(found.length, 1, JSON.stringify(found));
    assert.equal(found[0].uri, shapesUri);
    assert.equal(found[0].range.start.line, 1);
  });
  await feature('definition: from a use of a local to its declaration', 'definitionProvider', async () => {
    const found = locations(await request(lsp.DefinitionRequest.type, at(mainUri, 13, 12)));
    assert.equal(found.length, 1, JSON.stringify(found));
    assert.equal(found[0].uri, mainUri);
    assert.equal(found[0].range.start.line, 12);
    assert.equal(found[0].range.start.character, 8);
  });
  await feature('definition: from an #include line to the file', 'definitionProvider', async () => {
    const found = locations(await request(lsp.DefinitionRequest.type, at(mainUri, 0, 12)));
    assert.equal(found.length, 1, JSON.stringify(found));
    assert.equal(found[0].uri, shapesUri);
  });
  await feature('declaration: the native\'s declaration', 'declarationProvider', async () => {
    const found = locations(await request(lsp.DeclarationRequest.type, at(mainUri, 14, 6)));
    assert.equal(found.length, 1, JSON.stringify(found));
    assert.equal(found[0].uri, mainUri);
    assert.equal(found[0].range.start.line, 2);
  });

  await feature('references: every use, the declaration only when asked for', 'referencesProvider', async () => {
    const lines = (list) => list.filter((l) => l.uri === mainUri).map((l) => l.range.start.line).sort((a, b) => a - b);
    const withDeclaration = await request(lsp.ReferencesRequest.type,
      { ...at(mainUri, 12, 17), context: { includeDeclaration: true } });
    assert.deepEqual(lines(withDeclaration), [5, 12]);
    const without = await request(lsp.ReferencesRequest.type,
      { ...at(mainUri, 12, 17), context: { includeDeclaration: false } });
    assert.deepEqual(lines(without), [12]);
    // The include's function is used twice in main.sma and declared in shapes.inc.
    const include = await request(lsp.ReferencesRequest.type,
      { ...at(mainUri, 7, 13), context: { includeDeclaration: true } });
    assert.ok(include.some((l) => l.uri === shapesUri && l.range.start.line === 1), JSON.stringify(include));
    assert.equal(include.filter((l) => l.uri === mainUri).length, 2, JSON.stringify(include));
  });
  await feature('document highlight: the local in its function', 'documentHighlightProvider', async () => {
    const found = await request(lsp.DocumentHighlightRequest.type, at(mainUri, 13, 5));
    const spots = found.map((h) => `${h.range.start.line}:${h.range.start.character}`).sort();
    assert.deepEqual(spots, ['12:8', '13:11', '13:4', '14:14']);
  });

  await feature('hover: the declaration, its file and the comment above it', 'hoverProvider', async () => {
    const hover = await request(lsp.HoverRequest.type, at(mainUri, 12, 17));
    const text = hoverText(hover);
    assert.match(text, /total_area\s*\(\s*first\s*,\s*second\s*\)/);
    assert.match(text, /Sums the areas of two squares/);
    assert.match(text, /main\.sma/);
  });

  await feature('completion: functions, natives, locals and keywords', 'completionProvider', async () => {
    const answer = await request(lsp.CompletionRequest.type, at(mainUri, 14, 4));
    const labels = new Set((Array.isArray(answer) ? answer : answer.items).map((i) => i.label));
    for (const name of ['total_area', 'square_area', 'log_value', 'area', 'new', 'return'])
      assert.ok(labels.has(name), `${name} missing from ${[...labels].slice(0, 40).join(' ')}`);
    assert.ok(!labels.has('first'), 'a parameter of another function is offered');
  });

  await feature('signature help: the arguments, the second one active', 'signatureHelpProvider', async () => {
    const help = await request(lsp.SignatureHelpRequest.type, at(mainUri, 12, 29));
    assert.ok(help && help.signatures.length > 0, JSON.stringify(help));
    const active = help.signatures[help.activeSignature || 0];
    assert.match(active.label, /total_area\s*\(\s*first\s*,\s*second\s*\)/);
    assert.equal(active.parameters.length, 2);
    assert.equal(active.activeParameter ?? help.activeParameter, 1);
  });

  await feature('document symbols: functions and natives with ranges', 'documentSymbolProvider', async () => {
    const symbols = await request(lsp.DocumentSymbolRequest.type, { textDocument: { uri: mainUri } });
    const names = symbolNames(symbols);
    for (const name of ['total_area', 'main', 'log_value']) assert.ok(names.includes(name), names.join(' '));
    const total = symbols.find((s) => s.name === 'total_area');
    const range = total.range || total.location.range;
    assert.equal(range.start.line, 5);
  });
  await feature('workspace symbols: by a part of the name', 'workspaceSymbolProvider', async () => {
    const symbols = await request(lsp.WorkspaceSymbolRequest.type, { query: 'area' });
    const names = symbols.map((s) => s.name);
    assert.ok(names.includes('total_area'), names.join(' '));
    assert.ok(!names.includes('main'), names.join(' '));
  });

  await feature('rename: a user function at its declaration and every use', 'renameProvider', async () => {
    const edit = await request(lsp.RenameRequest.type, { ...at(mainUri, 12, 17), newName: 'combined_area' });
    const changes = edit.changes ||
      Object.fromEntries((edit.documentChanges || []).map((c) => [c.textDocument.uri, c.edits]));
    const edits = changes[mainUri] || [];
    assert.deepEqual(edits.map((e) => e.range.start.line).sort((a, b) => a - b), [5, 12]);
    assert.ok(edits.every((e) => e.newText === 'combined_area'));
    assert.ok(edits.every((e) => e.range.end.character - e.range.start.character === 'total_area'.length));
  });
  await feature('rename: refused with a message for a native and for a keyword', 'renameProvider', async () => {
    for (const [what, position] of [['native', at(mainUri, 14, 6)], ['keyword', at(mainUri, 12, 5)]]) {
      await assert.rejects(request(lsp.RenameRequest.type, { ...position, newName: 'other' }), (error) => {
        assert.ok(error instanceof lsp.ResponseError, `${what}: ${error}`);
        assert.ok(error.message.length > 0, `${what}: no message`);
        return true;
      }, `renaming a ${what} was not refused`);
    }
  });

  await feature('semantic tokens: functions, variables and parameters where the grammar cannot tell',
    'semanticTokensProvider', async () => {
      const legend = capabilities.semanticTokensProvider.legend;
      const answer = await request(lsp.SemanticTokensRequest.type, { textDocument: { uri: mainUri } });
      assert.equal(answer.data.length % 5, 0);
      const tokens = [];
      let line = 0, character = 0;
      for (let i = 0; i < answer.data.length; i += 5) {
        const [dl, dc, length, type] = answer.data.slice(i, i + 4);
        line += dl;
        character = dl === 0 ? character + dc : dc;
        tokens.push({ at: `${line}:${character}`, length, type: legend.tokenTypes[type] });
      }
      const typeAt = (spot) => (tokens.find((t) => t.at === spot) || {}).type;
      assert.equal(typeAt('12:15'), 'function');  // total_area(3, 4)
      assert.equal(typeAt('7:11'), 'function');   // square_area, from the include
      assert.ok(['variable', 'parameter'].includes(typeAt('12:8')), `area is ${typeAt('12:8')}`);
      assert.equal(typeAt('7:23'), 'parameter');  // first
    });

  await feature('folding ranges: function bodies', 'foldingRangeProvider', async () => {
    const ranges = await request(lsp.FoldingRangeRequest.type, { textDocument: { uri: mainUri } });
    const covers = (from, to) => ranges.some((r) => r.startLine >= from - 1 && r.startLine <= from && r.endLine >= to - 1 && r.endLine <= to);
    assert.ok(covers(6, 8), `no range for total_area's body in ${JSON.stringify(ranges)}`);
    assert.ok(covers(11, 15), `no range for main's body in ${JSON.stringify(ranges)}`);
  });

  await check('shutdown and exit: a clean end', async () => {
    assert.equal(await request(lsp.ShutdownRequest.type, undefined), null);
    await connection.sendNotification(lsp.ExitNotification.type);
    const end = await within(REQUEST_TIMEOUT_MS, exited, 'the exit of the server');
    assert.deepEqual(end, { code: 0, signal: null }, serverLog);
  });
}

session()
  .catch((error) => {
    results.failed++;
    console.log(`FAILED  the session broke off: ${error && error.stack ? error.stack : error}`);
  })
  .finally(() => {
    if (child.exitCode === null) child.kill();
    connection.dispose();
    if (serverLog) console.log(`--- the server's log\n${serverLog}`);
    console.log(`${results.passed} passed, ${results.failed} failed, ${results.skipped} skipped`);
    process.exit(results.failed > 0 ? 1 : 0);
  });
