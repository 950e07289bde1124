// The page in headless Chromium, driven over the DevTools protocol with node's own WebSocket
// (no browser or package downloaded), everything on 127.0.0.1: the first frame must equal the
// native headless first screen pixel for pixel, and a WAV uploaded with the page's button,
// loaded with L, saved as VX with S and downloaded must be byte-identical to the native VX;
// a recording from the browser's (fake) microphone must hear its tone.
// Prints the figures it measured (first frame, wasm size) on the way.
// Usage: node --experimental-websocket smoke.mjs WEB_BUILD NATIVE_QUIVAR
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const [webBuild, nativeQuivar] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quivar-smoke-'));
let browser = null, server = null;
const pageLog = [];
let dialogs = 0;
let ws = null;
async function finish(code, message) {
  if (message) console.log(message);
  if (code && pageLog.length) console.log('the page said:\n' + pageLog.join('\n'));
  // The browser closes itself (its helpers with it) before its profile goes.
  if (browser && browser.exitCode === null) {
    const ended = new Promise((r) => browser.once('exit', r));
    try { ws.send(JSON.stringify({ id: 999999, method: 'Browser.close' })); } catch { browser.kill('SIGKILL'); }
    await Promise.race([ended, new Promise((r) => setTimeout(r, 5000))]);
    if (browser.exitCode === null) browser.kill('SIGKILL');
  }
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  process.exit(code);
}
setTimeout(() => finish(1, 'smoke: no result within 120 s'), 120000).unref();

// The native run of the same steps: its first screen and its VX.
function native(script, dir, args = []) {
  fs.writeFileSync(path.join(dir, 'script.txt'), script);
  // A script that ends without quitting ends the run with status 3: only the files count.
  spawnSync(nativeQuivar, args, { cwd: dir, env: { ...process.env, PC98_HOST: 'headless', PC98_SCRIPT: 'script.txt' }, stdio: 'ignore' });
}
// An RGBA PNG's pixels (8 bits, no interlace), as the native host writes them.
function pngPixels(file) {
  const d = fs.readFileSync(file);
  let at = 8, width = 0, height = 0, channels = 4;
  const idat = [];
  while (at < d.length) {
    const len = d.readUInt32BE(at), type = d.toString('latin1', at + 4, at + 8), body = d.subarray(at + 8, at + 8 + len);
    if (type == 'IHDR') { width = body.readUInt32BE(0); height = body.readUInt32BE(4); channels = body[9] == 6 ? 4 : 3; }
    if (type == 'IDAT') idat.push(body);
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat)), stride = width * channels, out = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)], line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? line[x - channels] : 0, b = prev[x], c = x >= channels ? prev[x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][f];
      line[x] = (line[x] + pred) & 255;
    }
    for (let x = 0; x < width; ++x)
      for (let k = 0; k < 4; ++k) out[(y * width + x) * 4 + k] = k < channels ? line[x * channels + k] : 255;
    prev = line;
  }
  return out;
}

// An 8-bit mono WAV at 16540 Hz (unsigned samples), 1 s unless said.
function wav(seconds = 1) {
  const n = 16540 * seconds, data = Buffer.alloc(n);
  for (let i = 0; i < n; ++i) data[i] = 128 + Math.round(100 * Math.sin(i * 2 * Math.PI * 440 / 16540));
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + n, 4); h.write('WAVEfmt ', 8); h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(16540, 24); h.writeUInt32LE(16540, 28);
  h.writeUInt16LE(1, 32); h.writeUInt16LE(8, 34); h.write('data', 36); h.writeUInt32LE(n, 40);
  return Buffer.concat([h, data]);
}

// What the browser's fake microphone plays: a 750 Hz sine at 48000 Hz, 16-bit mono.
const kToneHz = 750;
function tone() {
  const n = 5 * 48000, data = Buffer.alloc(2 * n);
  for (let i = 0; i < n; ++i) data.writeInt16LE(Math.round(12000 * Math.sin(i * 2 * Math.PI * kToneHz / 48000)), 2 * i);
  const h = Buffer.alloc(44);
  h.write('RIFF', 0); h.writeUInt32LE(36 + 2 * n, 4); h.write('WAVEfmt ', 8); h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(48000, 24); h.writeUInt32LE(96000, 28);
  h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36); h.writeUInt32LE(2 * n, 40);
  return Buffer.concat([h, data]);
}

// The steps after the upload, for the page and for the native script alike: load TAKE1.WAV
// (L, its type, its name, RETURN, the action button, RETURN), then save it as SONG.VX.
const steps = [
  ['key', 'L'], ['click', 262, 388], ['click', 200, 112], ['type', 'TAKE1'], ['key', 'RETURN'], ['click', 544, 388],
  ['key', 'RETURN'], ['wait', 500], ['key', 'S'], ['click', 70, 388], ['click', 200, 112], ['type', 'SONG'],
  ['key', 'RETURN'], ['click', 544, 388], ['key', 'RETURN'], ['wait', 500],
];

const nativeDir = path.join(work, 'native');
fs.mkdirSync(nativeDir);
native('wait 300\nshot first.png\n', nativeDir);
const firstScreen = pngPixels(path.join(nativeDir, 'first.png'));
fs.writeFileSync(path.join(nativeDir, 'TAKE1.WAV'), wav());
fs.writeFileSync(path.join(work, 'TAKE1.WAV'), wav());
fs.writeFileSync(path.join(work, 'TONE.WAV'), tone());
fs.writeFileSync(path.join(work, 'FIVE.WAV'), wav(5));
native(steps.map((s) => s.join(' ')).join('\n') + '\nkey Q\nkey RETURN\n', nativeDir);
const nativeVx = fs.readFileSync(path.join(nativeDir, 'SONG.VX'));

// The page from a server on 127.0.0.1.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
server = http.createServer((req, res) => {
  const name = path.basename(new URL(req.url, 'http://x').pathname) || 'index.html';
  const file = path.join(webBuild, name);
  if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
  res.end(fs.readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const chromium = process.env.CHROMIUM || 'chromium';
browser = spawn(chromium, ['--headless=new', '--no-sandbox', '--disable-gpu', '--remote-debugging-address=127.0.0.1',
  '--remote-debugging-port=0', '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows', '--autoplay-policy=no-user-gesture-required',
  // The microphone: allowed without asking, the tone file in its place.
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${path.join(work, 'TONE.WAV')}`, `--user-data-dir=${path.join(work, 'profile')}`,
  'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'] });
const wsUrl = await new Promise((resolve, reject) => {
  let text = '';
  browser.stderr.on('data', (d) => {
    text += d;
    const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
    if (m) resolve(m[1]);
  });
  browser.on('exit', () => reject(new Error('chromium ended: ' + text)));
});
ws = new WebSocket(wsUrl);
await new Promise((r) => ws.addEventListener('open', r));
let nextId = 1;
const pending = new Map();
ws.addEventListener('message', (e) => {
  const m = JSON.parse(e.data);
  if (m.id && pending.has(m.id)) { pending.get(m.id)(m); pending.delete(m.id); }
  // What the page said, shown when a step fails.
  // Leaving with tracks asks first (beforeunload): the test says yes.
  if (m.method == 'Page.javascriptDialogOpening') {
    ++dialogs;
    ws.send(JSON.stringify({ id: 999998, method: 'Page.handleJavaScriptDialog', params: { accept: true }, sessionId: m.sessionId }));
  }
  if (m.method == 'Runtime.consoleAPICalled') pageLog.push(m.params.args.map((a) => a.value ?? a.description).join(' '));
  if (m.method == 'Runtime.exceptionThrown') pageLog.push(m.params.exceptionDetails.exception?.description ?? m.params.exceptionDetails.text);
});
function send(method, params = {}, sessionId) {
  const id = nextId++;
  ws.send(JSON.stringify({ id, method, params, sessionId }));
  return new Promise((resolve, reject) => pending.set(id, (m) => (m.error ? reject(new Error(method + ': ' + m.error.message)) : resolve(m.result))));
}
const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
const page = (method, params) => send(method, params, sessionId);
async function evaluate(expression) {
  const r = await page('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
  if (r.exceptionDetails) throw new Error(expression + ': ' + r.exceptionDetails.text);
  return r.result.value;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(expression, what) {
  for (let i = 0; i < 600; ++i) {
    // A page on its way to the next document answers nothing: asked again.
    if (await evaluate(expression).catch(() => false)) return;
    await sleep(50);
  }
  // What the page showed then, for the one who reads the failure.
  const shot = await page('Page.captureScreenshot', { format: 'png' }).catch(() => null);
  if (shot) fs.writeFileSync(path.join(os.tmpdir(), 'quivar-smoke-failure.png'), Buffer.from(shot.data, 'base64'));
  await finish(1, 'smoke: timed out waiting for ' + what + (shot ? ' (the page: ' + path.join(os.tmpdir(), 'quivar-smoke-failure.png') + ')' : ''));
}

await page('Page.enable');
await page('Runtime.enable');
await page('Page.navigate', { url });
await until("typeof Module != 'undefined' && Module.quivarFrames > 0", 'the first frame');
const firstFrameMs = await evaluate('Module.quivarFirstFrameMs');
// The first screen is the first frame the page shows that stays (the program draws it in
// steps): the canvas is read when no frame has come for half a second.
await until("performance.now() - Module.quivarLastFrameMs > 500", 'the first screen to settle');
const firstScreenMs = await evaluate('Module.quivarLastFrameMs');
// The canvas's RGBA pixels, base64.
const canvasPixels =
  "(() => { const c = document.getElementById('screen'); const d = c.getContext('2d').getImageData(0, 0, 640, 400).data;" +
  " let s = ''; for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192)); return btoa(s); })()";
const canvas = Buffer.from(await evaluate(canvasPixels), 'base64');
let differ = 0;
for (let i = 0; i < 640 * 400; ++i) if (canvas.readUInt32BE(i * 4) != firstScreen.readUInt32BE(i * 4)) ++differ;
console.log(`smoke: first frame ${firstFrameMs.toFixed(0)} ms after navigation, the whole first screen at ${firstScreenMs.toFixed(0)} ms ` +
            `(${await evaluate('Module.quivarFrames')} frames); ${differ} of 256000 pixels differ from the native first screen`);
if (differ) finish(1, 'smoke: the first frame is not the native first screen (page ' + canvas.subarray(0, 16).toString('hex') + ', native ' + firstScreen.subarray(0, 16).toString('hex') + ', sizes ' + canvas.length + ' ' + firstScreen.length + ')');

// The upload button, then the same steps as input events on the canvas.
const { root } = await page('DOM.getDocument');
const { nodeId } = await page('DOM.querySelector', { nodeId: root.nodeId, selector: '#upload' });
await page('DOM.setFileInputFiles', { nodeId, files: [path.join(work, 'TAKE1.WAV')] });
await until("FS.analyzePath('/A/TAKE1.WAV').exists", 'the upload');
const box = await evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect(); return [r.left, r.top, r.width / 640]; })()");
const codes = { RETURN: ['Enter', 'Enter', 13] };
// A left click at frame pixel (x, y), each event given time to be seen.
async function click(fx, fy) {
  const x = box[0] + (fx + 0.5) * box[2], y = box[1] + (fy + 0.5) * box[2];
  await page('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
  await sleep(60);
  await page('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', clickCount: 1 });
  await sleep(60);
  await page('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', clickCount: 1 });
  await sleep(200);
}
async function perform(steps) {
  for (const [op, a, b] of steps) {
    if (op == 'wait') { await sleep(a); continue; }
    if (op == 'click') {
      await click(a, b);
      continue;
    }
    // A key as a user presses it (a letter unshifted), typed text as it is.
    const keys = op == 'type' ? a.split('') : [codes[a] ? a : a.toLowerCase()];
    for (const k of keys) {
      const code = /[0-9]/.test(k) ? 'Digit' + k : 'Key' + k.toUpperCase();
      const [key, keyCode, vk] = codes[k] || [k, code, k.toUpperCase().charCodeAt(0)];
      const text = codes[k] ? '\r' : k;
      await page('Input.dispatchKeyEvent', { type: 'keyDown', key, code: keyCode, windowsVirtualKeyCode: vk, text });
      await page('Input.dispatchKeyEvent', { type: 'keyUp', key, code: keyCode, windowsVirtualKeyCode: vk });
      await sleep(150);
    }
  }
}
await perform(steps);
await until("FS.analyzePath('/A/SONG.VX').exists", 'SONG.VX in drive A:');
await sleep(300);

// The page's download link, into a folder of this test's own.
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
await send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
await until("[...document.querySelectorAll('#list a')].some((a) => a.textContent == 'SONG.VX')", 'SONG.VX in the list');
await evaluate("[...document.querySelectorAll('#list a')].find((a) => a.textContent == 'SONG.VX').click()");
const downloaded = path.join(downloads, 'SONG.VX');
for (let i = 0; i < 100 && !fs.existsSync(downloaded); ++i) await sleep(50);
if (!fs.existsSync(downloaded)) finish(1, 'smoke: SONG.VX was not downloaded');
const webVx = fs.readFileSync(downloaded);
console.log(`smoke: SONG.VX ${webVx.length} bytes downloaded, native ${nativeVx.length} bytes`);
if (!webVx.equals(nativeVx)) finish(1, 'smoke: the downloaded VX differs from the native one');
// Figures, measured here and reported, not asserted (the machine is shared): the main
// thread's busy share with the editor idle, compose and present per frame, and a play of
// the track (1 s) reaching Web Audio whole.
await send('Performance.enable', {}, sessionId);
const busy = async () => (await page('Performance.getMetrics')).metrics.find((x) => x.name == 'TaskDuration').value;
const busyBefore = await busy(), idleStart = Date.now();
await sleep(3000);
const busyShare = (100 * (await busy() - busyBefore)) / ((Date.now() - idleStart) / 1000);
const times = await evaluate('Module.quivarFrameTimes');
console.log(`smoke: main thread busy ${busyShare.toFixed(1)} % with the editor idle; compose ` +
            `${(times.composeMs / times.composed).toFixed(2)} ms a frame (${times.composed} frames), present ` +
            `${(times.presentMs / Math.max(1, times.presented)).toFixed(2)} ms (${times.presented} changed frames)`);
await click(240, 56);
await sleep(2500);
const sound = await evaluate('Module.quivarSoundStats');
console.log(`smoke: a play of the 16540-frame track gave Web Audio ${sound.frames} frames, ${sound.underruns} underruns`);
if (process.env.QUIVAR_SMOKE_LOG) console.log(pageLog.join('\n'));

// A recording from the microphone over the track (1.5 s, stopped by a click), saved as WAVE:
// the tone's samples, at the recording's rate.
await perform([['click', 160, 56], ['wait', 1500], ['click', 300, 200], ['wait', 300], ['key', 'S'], ['click', 262, 388],
  ['click', 200, 112], ['type', 'REC'], ['key', 'RETURN'], ['click', 544, 388], ['key', 'RETURN']]);
await until("FS.analyzePath('/A/REC.WAV').exists", 'REC.WAV in drive A:');
await sleep(300);
const recorded = Buffer.from(await evaluate("(() => { const d = FS.readFile('/A/REC.WAV'); let s = '';" +
  " for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192)); return btoa(s); })()"), 'base64');
{
  // 8-bit unsigned mono at 16540 Hz, as the track was.
  const data = recorded.subarray(recorded.indexOf('data') + 8);
  const rate = recorded.readUInt32LE(24), loud = data.filter((v) => Math.abs(v - 128) > 16).length;
  // The tone's period: the median distance between rises through the middle.
  const rises = [];
  for (let i = 1; i < data.length; ++i) if (data[i - 1] < 128 && data[i] >= 128) rises.push(i);
  const gaps = rises.slice(1).map((r, i) => r - rises[i]).sort((a, b) => a - b);
  const period = gaps.length ? gaps[gaps.length >> 1] : 0, heard = period ? rate / period : 0;
  console.log(`smoke: a 1.5 s recording from the microphone: ${data.length} samples at ${rate} Hz, ${loud} loud, ` +
              `period ${period} samples (${heard.toFixed(0)} Hz; the tone ${kToneHz} Hz)`);
  if (loud < data.length / 4) await finish(1, 'smoke: the recording is (nearly) silent');
  if (Math.abs(rate / kToneHz - period) > 1.5) await finish(1, 'smoke: the recording does not have the tone\'s period');
}
// F11 puts the canvas in full screen and takes it out again; F12 downloads a PNG of the
// screen, the canvas's pixels.
async function functionKey(name, vk) {
  await page('Input.dispatchKeyEvent', { type: 'keyDown', key: name, code: name, windowsVirtualKeyCode: vk });
  await page('Input.dispatchKeyEvent', { type: 'keyUp', key: name, code: name, windowsVirtualKeyCode: vk });
}
await functionKey('F11', 122);
await until("document.fullscreenElement === document.getElementById('screen')", 'full screen after F11');
await functionKey('F11', 122);
await until('document.fullscreenElement === null', 'the window again after a second F11');
await sleep(1000);  // the page settles back to its size
const shown = Buffer.from(await evaluate(canvasPixels), 'base64');
await functionKey('F12', 123);
const shotFile = path.join(downloads, 'quivar-0001.png');
for (let i = 0; i < 100 && !fs.existsSync(shotFile); ++i) await sleep(50);
if (!fs.existsSync(shotFile)) await finish(1, 'smoke: F12 downloaded no screenshot');
await sleep(200);
const shot = pngPixels(shotFile);
let shotDiffer = 0;
for (let i = 0; i < 640 * 400; ++i) if (shot.readUInt32BE(i * 4) != shown.readUInt32BE(i * 4)) ++shotDiffer;
console.log(`smoke: F11 went to full screen and back; F12 downloaded ${path.basename(shotFile)}, ` +
            `${shotDiffer} of 256000 pixels differ from the canvas`);
if (shotDiffer) await finish(1, 'smoke: the F12 screenshot is not what the canvas shows');

// A 5 s track played whole: every frame the board plays reaches Web Audio, each batch
// scheduled before the one before it ends (no underrun). Reported, not asserted beyond the
// frame count: the machine is shared.
await page('DOM.setFileInputFiles', { nodeId, files: [path.join(work, 'FIVE.WAV')] });
await until("FS.analyzePath('/A/FIVE.WAV').exists", 'the upload of FIVE.WAV');
await perform([['key', 'L'], ['click', 262, 388], ['click', 200, 112], ['type', 'FIVE'], ['key', 'RETURN'],
  ['click', 544, 388], ['key', 'RETURN'], ['wait', 500]]);
await evaluate("Object.assign(Module.quivarSoundStats, { frames: 0, underruns: 0, batches: 0, leastLeadMs: Infinity })");
await click(240, 56);
await sleep(6500);
const five = await evaluate('Module.quivarSoundStats');
console.log(`smoke: a play of the 5 s track (${5 * 16540} frames) gave Web Audio ${five.frames} frames in ${five.batches} ` +
            `batches, ${five.underruns} underruns, each batch scheduled at least ${five.leastLeadMs.toFixed(1)} ms ahead`);
if (five.frames < 5 * 16540) await finish(1, 'smoke: frames of the 5 s play did not reach Web Audio');

const wasmBytes = fs.statSync(path.join(webBuild, 'quivar.wasm')).size;
const wasmGzip = zlib.gzipSync(fs.readFileSync(path.join(webBuild, 'quivar.wasm')), { level: 9 }).length;
console.log(`smoke: quivar.wasm ${wasmBytes} bytes, ${wasmGzip} gzip -9`);

if (process.env.QUIVAR_SMOKE_PICTURE) {
  const shot = await page('Page.captureScreenshot', { format: 'png', clip: { x: 0, y: 0, width: 780, height: 500, scale: 1 } });
  fs.writeFileSync(process.env.QUIVAR_SMOKE_PICTURE, Buffer.from(shot.data, 'base64'));
}

// Drive A: outlives the page (IndexedDB), the run's track files do not; leaving while the
// document has tracks asks first.
await sleep(1500);  // the page keeps drive A: within a second of a change
await evaluate('window.quivarBeforeReload = true');
await page('Page.reload');
await until("!window.quivarBeforeReload && typeof FS != 'undefined' && Module.quivarRunning === true", 'the page to come back');
const kept = await evaluate("FS.readdir('/A').filter((n) => n != '.' && n != '..')");
console.log(`smoke: after a reload drive A: holds ${kept.join(' ')}; ${dialogs} question(s) before leaving`);
if (!kept.includes('TAKE1.WAV') || !kept.includes('SONG.VX')) await finish(1, 'smoke: drive A: was not kept');
if (kept.some((n) => n.startsWith('.quivar-run-'))) await finish(1, 'smoke: a run folder was kept');
if (dialogs != 1) await finish(1, 'smoke: leaving with tracks did not ask first');
await finish(0, 'smoke: passed');
