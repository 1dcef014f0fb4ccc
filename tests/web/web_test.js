// The web page's tests: serves the built page from 127.0.0.1 (a free port), drives it in
// Debian's chromium through the DevTools protocol (puppeteer-core, never a browser download) and
// compares what the page shows and gives with linebeat-capture and linebeat-track.
//
//     node web_test.js --page DIR --capture EXE --track EXE --scratch DIR SCENARIO
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

function parseArguments(argv) {
  const options = {};
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i].startsWith('--')) {
      options[argv[i].slice(2)] = argv[++i];
    } else {
      rest.push(argv[i]);
    }
  }
  options.scenario = rest[0];
  for (const key of ['modules', 'page', 'capture', 'track', 'scratch']) {
    if (options[key]) options[key] = path.resolve(options[key]);
  }
  return options;
}

const options = parseArguments(process.argv.slice(2));
const puppeteer = require(path.resolve(options.modules, 'puppeteer-core'));

function fail(message) {
  console.error('FAIL: ' + message);
  process.exitCode = 1;
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

// The page's folder and the test's own files (events scripts, modules) at /test/.
const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};
function serve(pageDir, testFiles) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let body = null;
    let type = 'application/octet-stream';
    if (url.pathname.startsWith('/test/')) {
      body = testFiles[url.pathname.slice(6)] ?? null;
    } else {
      const name = url.pathname === '/' ? 'index.html' : path.basename(url.pathname);
      const file = path.join(pageDir, name);
      if (fs.existsSync(file)) {
        body = fs.readFileSync(file);
        type = kTypes[path.extname(name)] || type;
      }
    }
    if (body === null) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': type, 'Cache-Control': 'no-store'});
    response.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

function chromiumPath() {
  if (process.env.LINEBEAT_CHROMIUM) return process.env.LINEBEAT_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

async function launch(scratch, extraArguments) {
  const profile = fs.mkdtempSync(path.join(scratch, 'profile-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--user-data-dir=' + profile, ...extraArguments,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: chromiumPath(), headless: true, args,
                           userDataDir: profile, pipe: true, protocolTimeout: 120000});
}

function capture(args) {
  const result = childProcess.spawnSync(options.capture, args,
      {cwd: options.scratch, encoding: 'utf8', maxBuffer: 1 << 26});
  check(result.status === 0, 'linebeat-capture ' + args.join(' ') + ' failed: ' + result.stderr);
  return result.stdout;
}

async function openPage(browser, base, query) {
  const page = await browser.newPage();
  page.on('console', (message) => {
    if (process.env.LINEBEAT_TEST_VERBOSE) console.log('page: ' + message.text());
  });
  page.on('pageerror', (error) => console.log('page error: ' + error));
  await page.goto(base + '/' + query);
  return page;
}

async function waitFor(page, condition, timeoutMs, what, ...args) {
  try {
    await page.waitForFunction(condition, {timeout: timeoutMs, polling: 50}, ...args);
  } catch (error) {
    const state = await page.evaluate(() => JSON.stringify({
      phase: window.linebeat.phase, frames: window.linebeat.frames.length,
      lines: window.linebeat.lines.slice(-3), messages: window.linebeat.messages,
      syncs: window.linebeat.syncs.length}));
    throw new Error('timed out waiting for ' + what + ': ' + state);
  }
}

// The pixels of an 8-bit RGB PNG, as linebeat-capture --png writes them: width * height * 3 bytes.
function decodePng(bytes) {
  check(bytes.readUInt32BE(12) === 0x49484452, 'no PNG header');
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  check(bytes[24] === 8 && bytes[25] === 2 && bytes[28] === 0, 'not an 8-bit RGB PNG');
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (type === 'IDAT') data.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * 3;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= 3 ? pixels[y * stride + x - 3] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = x >= 3 && y > 0 ? pixels[(y - 1) * stride + x - 3] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      pixels[y * stride + x] = (row[x] + predicted) & 0xFF;
    }
  }
  return {width, height, pixels};
}

// The canvas as the page shows it: width * height * 4 bytes, R, G, B, A.
async function readCanvas(page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
    }
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

async function clickStart(page) {
  await page.waitForFunction(() => window.linebeat && window.linebeat.phase === 'ready');
  await page.click('#start');
}

// ---- scenarios

const scenarios = {};

// Every effect, odd frame intervals and keys, on virtual time: the page's hash lines are the
// capture's.
scenarios.events_match_capture = async ({browser, base, files}) => {
  const lines = [];
  for (let instrument = 1; instrument <= 13; instrument++) {
    lines.push(`${instrument * 150} ${instrument} ${36 + instrument} ${20 + instrument * 3}`);
  }
  for (let instrument = 1; instrument <= 13; instrument++) {
    lines.push(`${2600 + instrument * 90} ${instrument} 60 64`);
  }
  lines.push('4000 3 50 40', '4010 3 51 64', '4020 10 40 64', '5200 7 70 64', 'end 6000');
  const script = lines.join('\n') + '\n';
  files['events.txt'] = script;
  fs.writeFileSync(path.join(options.scratch, 'events.txt'), script);
  const frameMs = '10,7,13,23,3,17';
  const expected = capture(['--events', 'events.txt', '--frame-ms', frameMs, '--key', '3000:escape',
                            '--hash']).trim().split('\n');
  const page = await openPage(browser, base,
      `?check=events&events=/test/events.txt&frame-ms=${frameMs}&keys=3000:escape`);
  await waitFor(page, () => window.linebeat.phase === 'ended', 120000, 'the check run');
  const got = await page.evaluate(() => window.linebeat.lines);
  check(got.length === expected.length,
        `${got.length} lines from the page, ${expected.length} from the capture`);
  for (let i = 0; i < expected.length; i++) {
    check(got[i] === expected[i], `line ${i + 1}: page "${got[i]}", capture "${expected[i]}"`);
  }
};

// The intro as the page draws it in real time: the frame kept on the canvas is linebeat-capture's
// frame rendered at the same times, pixel for pixel.
scenarios.intro_matches_capture = async ({browser, base}) => {
  const hold = 150;
  const page = await openPage(browser, base, `?hold=${hold}`);
  await clickStart(page);
  await waitFor(page, (n) => window.linebeat.frames.length >= n, 30000, 'the held frame', hold);
  const frames = await page.evaluate(() => window.linebeat.frames);
  const pixels = await readCanvas(page);
  const intervals = frames.map(([, time], i) => time - (i === 0 ? frames[0][2] : frames[i - 1][1]));
  check(intervals.every((d) => d > 0), 'frame times do not increase: ' + intervals.join(','));
  const pngDir = fs.mkdtempSync(path.join(options.scratch, 'intro-'));
  // The intro is silent: no notes stand in for the music.
  fs.writeFileSync(path.join(options.scratch, 'no-notes.txt'), '# the intro plays no music\n');
  capture(['--events', 'no-notes.txt', '--frame-ms', intervals.join(','), '--frames', String(hold),
           '--png', pngDir]);
  const expected = decodePng(fs.readFileSync(path.join(pngDir, `frame-${String(hold).padStart(6, '0')}.png`)));
  let differing = 0;
  let lit = 0;
  for (let i = 0; i < 640 * 480; i++) {
    const same = pixels[4 * i] === expected.pixels[3 * i] &&
        pixels[4 * i + 1] === expected.pixels[3 * i + 1] &&
        pixels[4 * i + 2] === expected.pixels[3 * i + 2];
    if (!same) differing += 1;
    if (expected.pixels[3 * i] + expected.pixels[3 * i + 1] + expected.pixels[3 * i + 2] > 0) lit += 1;
  }
  check(lit > 1000, `the capture's frame ${hold} is nearly black (${lit} lit pixels)`);
  check(differing === 0, `${differing} of the canvas's pixels differ from the capture's frame`);
};

async function main() {
  fs.mkdirSync(options.scratch, {recursive: true});
  const files = {};
  const server = await serve(options.page, files);
  const base = 'http://127.0.0.1:' + server.address().port;
  const scenario = scenarios[options.scenario];
  if (!scenario) {
    fail('no scenario ' + options.scenario);
    server.close();
    return;
  }
  let browser = null;
  try {
    browser = await launch(options.scratch, ['--autoplay-policy=no-user-gesture-required']);
    await scenario({browser, base, files});
    console.log('PASS ' + options.scenario);
  } catch (error) {
    fail(options.scenario + ': ' + error.message);
  } finally {
    if (browser) await browser.close();
    server.close();
  }
}

main();
