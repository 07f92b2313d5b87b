// Scriptable stand-ins for the outside services that the program calls (the maker's web service,
// the product site's data files, the game projects' servers API, the game wiki search), all on one
// port of 127.0.0.1. Node 20, no packages.
//
// Start:  node fake_services.mjs [--port N] [--port-file PATH] [--exit-with-stdin]
//   Listens on 127.0.0.1 (port 0 = any free port, the default) and prints one line
//   "fake-services listening on http://127.0.0.1:<port>/" to stdout; with --port-file the port is
//   also written to PATH (whole, by rename). With --exit-with-stdin the program ends when its
//   standard input closes, so it never outlives the test that started it. SIGTERM ends it too.
//
// Control API (these requests are not recorded):
//   POST /__script   body: one script or an array of scripts; each replaces the answers for its
//                    method and path:
//                      {"method": "POST" | "GET" | ... | "*",
//                       "path": "/ai/v1/ask"            exact request path, query not included;
//                               "/app/data/*"           a trailing "*" matches any path with that prefix
//                       "responses": [answer, ...]}     used in order; the last one repeats
//                    A script without "responses" is itself one answer (its own fields below).
//                    answer fields, all optional:
//                      status       HTTP status, 200 by default
//                      headers      {"name": "value"}; no content-type is sent unless given here
//                                   or implied by "json"
//                      json         any JSON value: sent as the body with content-type application/json
//                      body         text body (UTF-8); body_base64: binary body
//                      repeat       the body is sent this many times over, streamed as the
//                                   client takes it (a body of hundreds of megabytes costs no
//                                   memory here); cut_after and hang_after count in the whole
//                      no_length    true: no content-length (the body goes chunked)
//                      delay_ms     wait this long before sending the head
//                      cut_after    send the head (content-length of the whole body) and this many
//                                   body bytes, then close the connection
//                      hang_after   send the head and this many body bytes, then send nothing more
//                                   (the connection stays open until the client gives up)
//                      drop         true: close the connection without any answer
//                      raw_base64   these bytes, as they are, in place of an answer (status line
//                                   and head included), then the connection closes
//   GET  /__requests[?path=P]   the requests received so far, oldest first, optionally only those
//                    whose path equals P: [{"seq", "method", "target" (path and query as sent),
//                    "path", "query" (decoded, last repeated key wins), "headers" (lower-case
//                    names; repeated ones joined by ", "), "raw_headers" ([name, value] as sent),
//                    "body" (UTF-8 text), "body_base64", "time_ms" and "body_end_ms" (when its head
//                    arrived and when its body ended, milliseconds since 1970 with a fraction)}]
//   POST /__reset    forgets every script and every recorded request
//   GET  /__health   {"ok": true}
// A request that no script matches is recorded and answered 404 {"fake": "unscripted", "method", "path"}.

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const args = process.argv.slice(2);
function option(name) {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
}
const wantedPort = Number(option('--port') ?? 0);
const portFile = option('--port-file');
const exitWithStdin = args.includes('--exit-with-stdin');

let scripts = new Map(); // "METHOD path" -> {answers, next}
let requests = [];
let seq = 0;
const openSockets = new Set();

function scriptKey(method, p) {
  return `${method.toUpperCase()} ${p}`;
}

function findScript(method, p) {
  for (const key of [scriptKey(method, p), scriptKey('*', p)]) {
    if (scripts.has(key)) return scripts.get(key);
  }
  // Longest prefix pattern wins.
  let best = null;
  for (const [key, script] of scripts) {
    const space = key.indexOf(' ');
    const m = key.slice(0, space);
    const pattern = key.slice(space + 1);
    if (!pattern.endsWith('*') || (m !== '*' && m !== method.toUpperCase())) continue;
    const prefix = pattern.slice(0, -1);
    if (p.startsWith(prefix) && (best === null || prefix.length > best.prefix.length)) best = { prefix, script };
  }
  return best ? best.script : null;
}

function nextAnswer(script) {
  const answer = script.answers[Math.min(script.next, script.answers.length - 1)];
  script.next += 1;
  return answer;
}

function addScripts(body) {
  const list = Array.isArray(body) ? body : [body];
  for (const s of list) {
    if (typeof s !== 'object' || s === null || typeof s.path !== 'string') throw new Error('a script needs a path');
    const method = typeof s.method === 'string' ? s.method : '*';
    let answers = s.responses;
    if (answers === undefined) {
      const { method: _m, path: _p, ...own } = s;
      answers = [own];
    }
    if (!Array.isArray(answers) || answers.length === 0) throw new Error('responses must be a non-empty array');
    scripts.set(scriptKey(method, s.path), { answers, next: 0 });
  }
  return list.length;
}

function sendJson(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

function splitTarget(target) {
  const q = target.indexOf('?');
  return q < 0 ? [target, ''] : [target.slice(0, q), target.slice(q + 1)];
}

function decodeQuery(raw) {
  const out = {};
  for (const [k, v] of new URLSearchParams(raw)) out[k] = v;
  return out;
}

// Milliseconds since 1970, with a fraction, for the benches that line these times up with others.
function epochMs() {
  return performance.timeOrigin + performance.now();
}

function record(req, body, arrived) {
  const [p, q] = splitTarget(req.url);
  const headers = {};
  for (const [name, value] of Object.entries(req.headers)) headers[name] = Array.isArray(value) ? value.join(', ') : value;
  const raw = [];
  for (let i = 0; i < req.rawHeaders.length; i += 2) raw.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  requests.push({
    seq: ++seq,
    method: req.method,
    target: req.url,
    path: p,
    query: decodeQuery(q),
    headers,
    raw_headers: raw,
    body: body.toString('utf8'),
    body_base64: body.toString('base64'),
    time_ms: arrived,
    body_end_ms: epochMs(),
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function answerWith(req, res, answer) {
  if (answer.delay_ms) await sleep(answer.delay_ms);
  if (res.destroyed || req.socket.destroyed) return;
  if (answer.drop) {
    req.socket.destroy();
    return;
  }
  if (typeof answer.raw_base64 === 'string') {
    req.socket.end(Buffer.from(answer.raw_base64, 'base64'));
    return;
  }
  let body = Buffer.alloc(0);
  const headers = {};
  if (answer.json !== undefined) {
    body = Buffer.from(JSON.stringify(answer.json));
    headers['content-type'] = 'application/json';
  } else if (typeof answer.body_base64 === 'string') {
    body = Buffer.from(answer.body_base64, 'base64');
  } else if (typeof answer.body === 'string') {
    body = Buffer.from(answer.body, 'utf8');
  }
  for (const [name, value] of Object.entries(answer.headers ?? {})) headers[name.toLowerCase()] = value;
  const repeat = answer.repeat ?? 1;
  const length = body.length * repeat;
  if (!answer.no_length) headers['content-length'] = String(length);
  res.writeHead(answer.status ?? 200, headers);
  if (req.method === 'HEAD') {
    res.end();
    return;
  }
  const part = answer.cut_after ?? answer.hang_after;
  if (part === undefined && repeat === 1) {
    res.end(body);
    return;
  }
  // Written piece by piece, each after the client took the one before.
  let left = Math.min(part ?? length, length);
  while (left > 0 && !res.destroyed) {
    const piece = body.subarray(0, Math.min(left, body.length));
    left -= piece.length;
    if (!res.write(piece)) await new Promise((resolve) => { res.once('drain', resolve); res.once('close', resolve); });
  }
  if (part === undefined) {
    res.end();
    return;
  }
  if (answer.cut_after !== undefined) {
    // Let the partial body leave before the connection goes.
    res.socket.end();
    setTimeout(() => res.socket?.destroy(), 50);
  }
}

async function control(req, res, p, q, body) {
  if (req.method === 'POST' && p === '/__script') {
    let parsed;
    try {
      parsed = JSON.parse(body.toString('utf8'));
      const count = addScripts(parsed);
      return sendJson(res, 200, { ok: true, scripts: count });
    } catch (e) {
      return sendJson(res, 400, { ok: false, error: String(e.message ?? e) });
    }
  }
  if (req.method === 'GET' && p === '/__requests') {
    const only = decodeQuery(q).path;
    return sendJson(res, 200, only === undefined ? requests : requests.filter((r) => r.path === only));
  }
  if (req.method === 'POST' && p === '/__reset') {
    scripts = new Map();
    requests = [];
    return sendJson(res, 200, { ok: true });
  }
  if (req.method === 'GET' && p === '/__health') return sendJson(res, 200, { ok: true });
  return sendJson(res, 404, { ok: false, error: 'unknown control path' });
}

const server = http.createServer({ keepAliveTimeout: 5000 }, (req, res) => {
  const arrived = epochMs();
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const [p, q] = splitTarget(req.url);
    if (p.startsWith('/__')) {
      control(req, res, p, q, body);
      return;
    }
    record(req, body, arrived);
    const script = findScript(req.method, p);
    if (script === null) return sendJson(res, 404, { fake: 'unscripted', method: req.method, path: p });
    answerWith(req, res, nextAnswer(script)).catch(() => req.socket.destroy());
  });
});
server.on('connection', (socket) => {
  openSockets.add(socket);
  socket.on('close', () => openSockets.delete(socket));
});

function stop() {
  for (const s of openSockets) s.destroy();
  server.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (exitWithStdin) {
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.resume();
}

server.listen(wantedPort, '127.0.0.1', () => {
  const port = server.address().port;
  if (portFile) {
    const temp = path.join(path.dirname(portFile), `.${path.basename(portFile)}.${process.pid}`);
    fs.writeFileSync(temp, `${port}\n`);
    fs.renameSync(temp, portFile);
  }
  process.stdout.write(`fake-services listening on http://127.0.0.1:${port}/\n`);
});
