// The web page's tests: serves the built page from 127.0.0.1 (a free port), drives it in
// Debian's chromium through the DevTools protocol (puppeteer-core, never a browser download) and
// compares what the page shows and gives with linebeat-capture and linebeat-track.
//
//     node web_test.js --page DIR --capture EXE --track EXE --test-module EXE
//                      --test-recording EXE --scratch DIR SCENARIO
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
  for (const key of ['modules', 'page', 'capture', 'track', 'test-module', 'test-recording',
                     'scratch']) {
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
  await page.click('#start-title');
}

// ---- scenarios

const scenarios = {};

// Every effect (each armed twice, some again at once), odd frame intervals and keys, on virtual
// time: the page's hash lines are the capture's, line for line.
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
  // Escape in the intro changes nothing; Escape late in the show ends it before the music's end.
  const expected = capture(['--events', 'events.txt', '--frame-ms', frameMs, '--key', '3000:escape',
                            '--key', '10700:escape', '--hash']).trim().split('\n');
  check(expected[expected.length - 1] === 'exit 0', 'the capture ended with ' + expected.at(-1));
  const page = await openPage(browser, base,
      `?check=events&events=/test/events.txt&frame-ms=${frameMs}&keys=3000:escape,10700:escape`);
  await waitFor(page, () => window.linebeat.phase === 'ended', 120000, 'the check run');
  const got = await page.evaluate(() => window.linebeat.lines);
  check(got.length === expected.length,
        `${got.length} lines from the page, ${expected.length} from the capture`);
  for (let i = 0; i < expected.length; i++) {
    check(got[i] === expected[i], `line ${i + 1}: page "${got[i]}", capture "${expected[i]}"`);
  }
};

// The player's keys on virtual time: a pause in the intro and one in the music, a seek on and one
// back, the volume: the page's hash lines are the capture's with the same keys, line for line.
scenarios.player_keys_match_capture = async ({browser, base, files}) => {
  const lines = [];
  for (let i = 0; i < 40; i++) lines.push(`${i * 310} ${[5, 1, 3, 10, 2, 6, 9, 7, 13, 12][i % 10]} 40 64`);
  lines.push('end 13000');
  const script = lines.join('\n') + '\n';
  files['notes.txt'] = script;
  fs.writeFileSync(path.join(options.scratch, 'notes.txt'), script);
  const keys = ['2000:space', '2700:space', '9003:space', '9900:space', '10500:right', '11000:minus',
                '12500:left', '13000:plus', '16000:left'];
  const expected = capture(['--events', 'notes.txt', ...keys.flatMap((key) => ['--key', key]),
                            '--hash']).trim().split('\n');
  check(expected[expected.length - 1] === 'exit 1', 'the capture ended with ' + expected.at(-1));
  const page = await openPage(browser, base,
      `?check=events&events=/test/notes.txt&keys=${keys.join(',')}`);
  await waitFor(page, () => window.linebeat.phase === 'ended', 120000, 'the check run');
  const got = await page.evaluate(() => window.linebeat.lines);
  check(got.length === expected.length,
        `${got.length} lines from the page, ${expected.length} from the capture`);
  for (let i = 0; i < expected.length; i++) {
    check(got[i] === expected[i], `line ${i + 1}: page "${got[i]}", capture "${expected[i]}"`);
  }
};

// The player's keys in real time on a module with a note every row (120 ms). Space: the worklet
// plays nothing more, no sync fires (not even those of the sound it held) and no frame is drawn
// until Space again; after it every sync fires for a note heard after the resume (none with the
// time the music had before the pause). Right and Left: the music plays on 5 s further and 5 s
// back. - and +: the volume in steps of 10 %, said on the page.
scenarios.player_keys = async ({browser, base}) => {
  const moduleFile = writeWith('test-module', 'keys.xm', '30');
  const page = await openPage(browser, base, '');
  await page.waitForFunction(() => window.linebeat && window.linebeat.phase === 'ready');
  await dropFile(page, 'keys.xm', fs.readFileSync(moduleFile));
  await clickStart(page);
  await waitFor(page, () => window.linebeat.syncs.length >= 5, 30000, 'the first notes');
  const read = () => page.evaluate(() => ({
    played: window.linebeat.playedFrames, syncs: window.linebeat.syncs.length,
    frames: window.linebeat.frameCost.frames, seeks: window.linebeat.seeks,
    volume: window.linebeat.volume, now: performance.now(), message: document.getElementById('message').textContent,
    paused: window.linebeat.paused}));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  await page.keyboard.press('Space');
  await sleep(200);  // what the worklet reported before it took the pause
  const paused = await read();
  check(paused.paused, 'Space did not pause the sound');
  await sleep(1500);
  const stillPaused = await read();
  check(stillPaused.played === paused.played,
        `the worklet played ${stillPaused.played - paused.played} frames while paused`);
  check(stillPaused.syncs === paused.syncs, `${stillPaused.syncs - paused.syncs} syncs fired while paused`);
  check(stillPaused.frames <= paused.frames + 1,
        `${stillPaused.frames - paused.frames} frames were drawn while paused`);
  await page.keyboard.press('Space');
  const resumedAt = (await read()).now;
  await sleep(1500);
  const resumed = await read();
  check(resumed.played - stillPaused.played > 0.5 * 44100,
        `${resumed.played - stillPaused.played} frames played in 1.5 s after the pause`);
  check(resumed.frames > stillPaused.frames + 20, 'no frames after the pause');
  const after = (await page.evaluate(() => window.linebeat.syncs)).slice(stillPaused.syncs);
  const early = after.filter((sync) => sync.heard < resumedAt - 5);
  check(early.length === 0, `${early.length} syncs after the pause for notes heard before it ` +
                            `(the first ${(resumedAt - early[0]?.heard).toFixed(0)} ms before)`);

  for (const [key, step] of [['ArrowRight', 5], ['ArrowLeft', -5]]) {
    const before = await read();
    await page.keyboard.press(key);
    await sleep(600);
    const now = await read();
    check(now.seeks.length === before.seeks.length + 1, `${key} did not seek`);
    const target = now.seeks.at(-1);
    const from = (target - before.played) / 44100;
    check(Math.abs(from - step) < 0.5, `${key} went ${from.toFixed(2)} s from where it played`);
    check(now.played > target && now.played - target < 44100,
          `after ${key} the worklet played to ${now.played}, the seek went to ${target}`);
  }

  for (const [key, volume] of [['Minus', 0.9], ['Minus', 0.8], ['Equal', 0.9]]) {
    await page.keyboard.press(key);
    await sleep(100);
    const now = await read();
    check(Math.abs(now.volume - volume) < 1e-9, `after ${key} the volume is ${now.volume}`);
    check(now.message === `volume ${Math.round(volume * 100)} %`, `the page says "${now.message}"`);
  }
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.linebeat.phase === 'ended', 5000, 'the end after Escape');
  const code = await page.evaluate(() => window.linebeat.exitCode);
  check(code === 0, 'exit code ' + code);
};

// The intro as the page draws it in real time: the frame kept on the canvas is linebeat-capture's
// frame rendered at the same times, pixel for pixel.
scenarios.intro_matches_capture = async ({browser, base}) => {
  const hold = 150;
  const page = await openPage(browser, base, `?hold=${hold}`);
  await clickStart(page);
  await waitFor(page, (n) => window.linebeat.frames.length >= n, 30000, 'the held frame', hold);
  await compareHeldFrame(page, hold);
};

// The frame the page holds on its canvas against linebeat-capture's frame rendered at the times
// the page's frames came.
async function compareHeldFrame(page, hold) {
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
  check(lit > 100, `the capture's frame ${hold} is nearly black (${lit} lit pixels)`);
  check(differing === 0, `${differing} of the canvas's pixels differ from the capture's frame`);
}

// Escape during the intro changes nothing: the frame held after it is the capture's frame of the
// same times with no key.
scenarios.escape_in_intro = async ({browser, base}) => {
  const hold = 200;
  const page = await openPage(browser, base, `?hold=${hold}`);
  await clickStart(page);
  await waitFor(page, () => window.linebeat.frames.length >= 40, 30000, 'frame 40');
  await page.keyboard.press('Escape');
  await waitFor(page, (n) => window.linebeat.frames.length >= n, 30000, 'the held frame', hold);
  check(await page.evaluate(() => window.linebeat.phase) === 'running', 'Escape ended the intro');
  await compareHeldFrame(page, hold);
};

// Alt and F10 end the show at once, in the intro, with the status of a show the user ended.
scenarios.alt_ends_show = async ({browser, base}) => {
  for (const key of ['Alt', 'F10']) {
    const page = await openPage(browser, base, '');
    await clickStart(page);
    await waitFor(page, () => window.linebeat.frames.length > 0 || window.linebeat.phase === 'running',
                  30000, 'the show');
    await new Promise((resolve) => setTimeout(resolve, 500));
    await page.keyboard.press(key);
    await waitFor(page, () => window.linebeat.phase === 'ended', 5000, 'the end after ' + key);
    const code = await page.evaluate(() => window.linebeat.exitCode);
    check(code === 0, 'exit code ' + code + ' after ' + key);
    await page.close();
  }
};

async function readMusic(page) {
  const base64 = await page.evaluate(() => {
    const bytes = window.linebeat.readMusic();
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

// Drops a file on the page as a user would drag it there from a file manager.
async function dropFile(page, name, bytes) {
  await page.evaluate((fileName, base64) => {
    const text = atob(base64);
    const data = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) data[i] = text.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], fileName));
    document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));
  }, name, bytes.toString('base64'));
  await waitFor(page, (fileName) => document.getElementById('music-name').textContent.includes(fileName),
                5000, 'the dropped file', name);
}

// A show ended by the user plays again at the next click, with its sound: a fresh run.
scenarios.play_again = async ({browser, base}) => {
  const page = await openPage(browser, base, '');
  await clickStart(page);
  await waitFor(page, () => window.linebeat.phase === 'running', 30000, 'the show');
  await new Promise((resolve) => setTimeout(resolve, 300));
  await page.keyboard.press('Alt');
  await waitFor(page, () => window.linebeat.phase === 'ended', 5000, 'the end after Alt');
  await page.click('#start-title');
  await waitFor(page, () => window.linebeat.syncs.length >= 5, 30000, 'the second run\'s notes');
  const result = await page.evaluate(() => ({phase: window.linebeat.phase,
                                             code: window.linebeat.exitCode}));
  check(result.phase === 'running', 'the second run is ' + result.phase + ' (' + result.code + ')');
};

// A browser with no Web Audio: after the intro the show says it cannot start the sound device and
// ends with its status for that, 7, as the program does without a device.
scenarios.no_audio_device = async ({browser, base}) => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  });
  await page.goto(base + '/');
  await clickStart(page);
  await waitFor(page, () => window.linebeat.phase === 'ended', 30000, 'the end');
  const result = await page.evaluate(() => ({code: window.linebeat.exitCode,
                                             messages: window.linebeat.messages}));
  check(result.code === 7, 'exit code ' + result.code);
  check(result.messages.some((text) => text.includes("Can't initialize device")),
        'messages: ' + result.messages.join('; '));
};

// The default track the page makes in wasm is the very file linebeat-track writes.
scenarios.default_track = async ({browser, base}) => {
  const page = await openPage(browser, base, '');
  await clickStart(page);
  await waitFor(page, () => window.linebeat.trackSize > 0, 30000, 'the default track');
  const pageTrack = await readMusic(page);
  const trackFile = path.join(options.scratch, 'vomak.xm');
  const result = childProcess.spawnSync(options.track, [trackFile], {encoding: 'utf8'});
  check(result.status === 0, 'linebeat-track failed: ' + result.stderr);
  const written = fs.readFileSync(trackFile);
  check(pageTrack.length === written.length,
        `the page's track has ${pageTrack.length} bytes, linebeat-track's ${written.length}`);
  check(pageTrack.equals(written), "the page's track differs from linebeat-track's");
};

// With the autoplay policy lifted the default track plays after the intro: the audio context's
// time advances and each note's sync fires once the page hears the note: none before it, every
// one of the first 120 within 10 ms after it, and half of them within 2 ms. A machine busy with
// other work may still starve the page's thread now and then and delay a sync by its own stall:
// one sync in a hundred may come later, and each that does is printed with its lateness.
scenarios.sound_and_syncs = async ({browser, base}) => {
  const kNotes = 120;
  const page = await openPage(browser, base, '');
  await clickStart(page);
  await waitFor(page, () => window.linebeat.syncs.length >= 10, 30000, 'the first notes');
  const first = await page.evaluate(() => window.linebeat.audioContext.currentTime);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const second = await page.evaluate(() => window.linebeat.audioContext.currentTime);
  check(second - first > 0.5, `the audio context's time went from ${first} to ${second} s in 1 s`);
  await waitFor(page, (n) => window.linebeat.syncs.length >= n, 120000, `${kNotes} notes`, kNotes);
  const syncs = (await page.evaluate(() => window.linebeat.syncs)).slice(0, kNotes);
  const late = syncs.map((sync) => sync.fired - sync.heard);
  if (process.env.LINEBEAT_TEST_VERBOSE) {
    console.log(syncs.map((s, i) => `${s.frame}:${late[i].toFixed(1)}`).join(' '));
  }
  const sorted = [...late].sort((a, b) => a - b);
  const median = (sorted[(kNotes - 1) >> 1] + sorted[kNotes >> 1]) / 2;
  console.log(`${kNotes} syncs, after their notes were heard by: median ${median.toFixed(2)} ms, ` +
              `from ${sorted[0].toFixed(2)} to ${sorted[kNotes - 1].toFixed(2)} ms`);
  const describe = (i) => `sync ${i} (instrument ${syncs[i].instrument}, frame ${syncs[i].frame})`;
  const early = late.flatMap((ms, i) => (ms < 0 ? [i] : []));
  check(early.length === 0, early.map((i) => `${describe(i)} fired ${(-late[i]).toFixed(2)} ms ` +
                                             'before its note was heard').join('; '));
  const outliers = late.flatMap((ms, i) => (ms > 10 ? [i] : []));
  for (const i of outliers) {
    console.log(`${describe(i)} fired ${late[i].toFixed(2)} ms after its note was heard`);
  }
  const allowed = Math.floor(kNotes / 100);
  check(outliers.length <= allowed, `${outliers.length} of the first ${kNotes} syncs fired more ` +
                                    `than 10 ms after their notes were heard (${allowed} may)`);
  check(median <= 2, `the syncs fired a median ${median.toFixed(2)} ms after their notes were ` +
                     'heard, more than 2 ms');
  check(new Set(syncs.map((sync) => sync.instrument)).size >= 3,
        'the notes came from fewer than three instruments');
};

// ?av-offset=MS: every sync fires MS after its note is heard; a value that is no such number says
// so on the page and leaves the syncs when heard.
scenarios.av_offset = async ({browser, base}) => {
  const kOffsetMs = 120;
  const page = await openPage(browser, base, `?av-offset=${kOffsetMs}`);
  await clickStart(page);
  await waitFor(page, () => window.linebeat.syncs.length >= 20, 30000, 'the first notes');
  const syncs = await page.evaluate(() => window.linebeat.syncs);
  const late = syncs.map((sync) => sync.fired - sync.heard).sort((a, b) => a - b);
  console.log(`with ?av-offset=${kOffsetMs} the syncs came after their notes by: least ` +
              `${late[0].toFixed(1)} ms, median ${late[late.length >> 1].toFixed(1)} ms`);
  check(late[0] >= kOffsetMs, `a sync fired ${late[0].toFixed(1)} ms after its note`);
  check(late[late.length >> 1] <= kOffsetMs + 10,
        `the syncs fired a median ${late[late.length >> 1].toFixed(1)} ms after their notes`);
  await page.close();
  for (const bad of ['ten', '1001', '5ms']) {
    const badPage = await openPage(browser, base, `?av-offset=${bad}`);
    const messages = await badPage.evaluate(() => window.linebeat.messages);
    check(messages.some((text) => text.startsWith(`av-offset: '${bad}' is not`)),
          `?av-offset=${bad}: the page's messages ${JSON.stringify(messages)}`);
    await badPage.close();
  }
};

// The lines of a capture's --events-out file: a note's "<ms> <instrument> <note> <volume>" and
// the "end <ms>", in order.
function readEventsOut(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter((line) => /^(\d|end )/.test(line));
}

// A sound frame as the capture writes it: its music time rounded up to whole milliseconds.
function frameMs(frame) {
  return Math.ceil(frame * 1000 / 44100);
}

// Writes a file with one of the tests' own writers (linebeat-test-module, linebeat-test-recording).
function writeWith(tool, name, ...args) {
  const file = path.join(options.scratch, name);
  const made = childProcess.spawnSync(options[tool], [file, ...args], {encoding: 'utf8'});
  check(made.status === 0, `${tool} failed: ${made.stderr}`);
  return file;
}

// Encodes a file of the scratch folder with ffmpeg into another there (name), with the encoder's
// arguments given; its path.
function encodeWith(input, name, ...args) {
  const file = path.join(options.scratch, name);
  const made = childProcess.spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-i', input,
                                                 ...args, file], {encoding: 'utf8'});
  check(made.status === 0, `ffmpeg could not make ${name}: ${made.stderr}`);
  return file;
}

// Drops a file on the page (opened with the query given), starts the show and waits for its end;
// what the page gave: the exit code, the note syncs, the end syncs' frames, the frames the
// worklet played, the first samples handed to it and the page's messages.
async function playDropped(browser, base, query, file) {
  const page = await openPage(browser, base, query);
  await page.waitForFunction(() => window.linebeat && window.linebeat.phase === 'ready');
  await dropFile(page, path.basename(file), fs.readFileSync(file));
  await clickStart(page);
  await waitFor(page, () => window.linebeat.phase === 'ended', 30000, 'the end of the music');
  return page.evaluate(() => ({
    code: window.linebeat.exitCode,
    notes: window.linebeat.syncs.filter((sync) => sync.type === 1),
    ends: window.linebeat.syncs.filter((sync) => sync.type === 2).map((s) => s.frame),
    played: window.linebeat.playedFrames,
    firstSamples: window.linebeat.firstSamples,
    messages: window.linebeat.messages.filter((text) => text !== ''),
  }));
}

// A module dropped on the page plays: its notes are the capture's notes of the same file, in the
// same order, and its end ends the show. With ?react they are those of linebeat-capture --react:
// the module's notes, each arming the effects its instrument's sound fits.
async function checkDroppedModule(browser, base, query, react) {
  const moduleFile = writeWith('test-module', 'dropped.xm', '3');
  const eventsOut = path.join(options.scratch, 'dropped-events.txt');
  capture((react ? ['--react'] : []).concat(
      ['--music', moduleFile, '--frames', '2000', '--events-out', eventsOut, '--hash']));
  const expected = readEventsOut(eventsOut).filter((line) => !line.startsWith('end'))
      .map((line) => Number(line.split(' ')[1]));
  check(expected.length > 10, 'the capture heard ' + expected.length + ' notes');
  const result = await playDropped(browser, base, query, moduleFile);
  const notes = result.notes.map((note) => note.instrument);
  check(result.code === 1, 'exit code ' + result.code + ' at the end of the music');
  check(result.ends.length === 1, result.ends.length + ' end syncs');
  check(JSON.stringify(notes) === JSON.stringify(expected),
        `the page's notes (${notes.length}) are not the capture's (${expected.length})`);
  return result.messages;
}

scenarios.dropped_module = async ({browser, base}) => {
  const messages = await checkDroppedModule(browser, base, '');
  check(messages.length === 0, 'messages: ' + messages.join('; '));
};

scenarios.react_module = async ({browser, base}) => {
  const messages = await checkDroppedModule(browser, base, '?react', true);
  check(messages.length === 0, 'messages: ' + messages.join('; '));
};

// A recording dropped on the page plays through to its end, which ends the show with the music's
// end status; without ?react it has no notes. FLAC of the tests' own band is the show's own
// decoder's, to its last frame; Opus in WebM, which libsndfile does not open, is the browser's,
// and the page says so in one line.
const kRecordingSeconds = 4;
const kRecordingFrames = kRecordingSeconds * 44100;
scenarios.dropped_recording = async ({browser, base}) => {
  const flac = writeWith('test-recording', 'band.flac', String(kRecordingSeconds));
  const webm = encodeWith(flac, 'band.webm', '-c:a', 'libopus');
  for (const [recording, byBrowser] of [[flac, false], [webm, true]]) {
    const name = path.basename(recording);
    const result = await playDropped(browser, base, '', recording);
    check(result.code === 1, `${name}: exit code ${result.code} at the end of the recording`);
    check(result.ends.length === 1, `${name}: end syncs at ${result.ends}`);
    check(byBrowser || result.ends[0] === kRecordingFrames,
          `${name}: the end sync at ${result.ends}, not at the recording's end, ` +
          `frame ${kRecordingFrames}`);
    check(result.played >= result.ends[0], `${name}: the worklet played ${result.played} frames`);
    check(result.notes.length === 0, `${name}: ${result.notes.length} notes without react`);
    // Said when the file is chosen and again when it plays.
    const said = result.messages.filter((text) => text.startsWith(`${name}: not a sound file`) &&
                                                  text.includes("the browser's own decoder"));
    check(said.length === result.messages.length && (said.length > 0) === byBrowser,
          `${name}: messages: ${result.messages.join('; ')}`);
  }
};

// A chosen file that the browser can no longer read while it plays (moved, its permission gone):
// the page says so, naming the file, and the music ends there, as the native programs end it.
scenarios.file_lost = async ({browser, base}) => {
  const wav = writeWith('test-recording', 'lost.wav', '20');
  const page = await openPage(browser, base, '');
  await page.waitForFunction(() => window.linebeat && window.linebeat.phase === 'ready');
  await (await page.$('#music-file')).uploadFile(wav);
  await waitFor(page, () => document.getElementById('music-name').textContent.includes('lost'),
                5000, 'the chosen file');
  await clickStart(page);
  await waitFor(page, () => window.linebeat.soundStartedAt > 0, 30000, 'the sound');
  await page.evaluate(() => {
    Blob.prototype.arrayBuffer = () => Promise.reject(new DOMException('gone', 'NotReadableError'));
  });
  await waitFor(page, () => window.linebeat.phase === 'ended', 30000, 'the end of the music');
  const result = await page.evaluate(() => ({
    code: window.linebeat.exitCode,
    played: window.linebeat.playedFrames,
    messages: window.linebeat.messages.filter((text) => text !== ''),
    shown: document.getElementById('message').textContent,
  }));
  check(result.code === 1, `exit code ${result.code} at the end of the music`);
  check(result.played < 15 * 44100, `the worklet played ${result.played} frames of a lost file`);
  check(result.messages.length === 1 && result.shown === result.messages[0] &&
        /^lost\.wav cannot be read further \(.+\); the music ends there$/.test(result.shown),
        'messages: ' + result.messages.join('; '));
};

// A 16-bit WAV's samples reach the worklet as the file holds them, left and right in their
// places: the same samples the native programs play and analyse (the browser's decoder gives
// positive samples as x / 32767, which came one step too high).
scenarios.recording_samples = async ({browser, base}) => {
  const pattern = [32767, -32768, 16384, -16385, 20000, 30001, 12345, 1, -1, 0, 257, -20000];
  const frames = 44100;
  const wav = Buffer.alloc(44 + frames * 4);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + frames * 4, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);  // PCM
  wav.writeUInt16LE(2, 22);  // stereo
  wav.writeUInt32LE(44100, 24);
  wav.writeUInt32LE(44100 * 4, 28);
  wav.writeUInt16LE(4, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(frames * 4, 40);
  const sample = (i) => (i % 2 === 0 ? pattern[(i >> 1) % pattern.length]
                                     : -pattern[((i >> 1) + 5) % pattern.length] || 0);
  for (let i = 0; i < frames * 2; i++) {
    wav.writeInt16LE(Math.max(-32768, Math.min(32767, sample(i))), 44 + 2 * i);
  }
  const file = path.join(options.scratch, 'samples.wav');
  fs.writeFileSync(file, wav);
  const expected = Array.from({length: 64}, (_, i) => Math.max(-32768, Math.min(32767, sample(i))));
  const result = await playDropped(browser, base, '', file);
  const samples = result.firstSamples;
  check(JSON.stringify(samples) === JSON.stringify(expected),
        `the samples handed to the worklet: ${samples}; the file's: ${expected}`);
  check(result.code === 1 && JSON.stringify(result.ends) === JSON.stringify([frames]),
        `exit code ${result.code}, end syncs at ${result.ends}`);
};

// With ?react the recording's notes are those the sound analysis hears in it, in wasm, decoded
// and resampled there by the same libraries: exactly the notes linebeat-capture --react gives for
// the same file (times, instruments, notes and volumes), among them the band's kicks (5), snares
// (10), hats (3) and bass (1). The band as FLAC, as Ogg Vorbis at 48 kHz (resampled to 44.1 kHz)
// and as MP3.
scenarios.react_recording = async ({browser, base}) => {
  const flac = writeWith('test-recording', 'band.flac', String(kRecordingSeconds));
  const recordings = [flac, encodeWith(flac, 'band.ogg', '-c:a', 'libvorbis', '-ar', '48000'),
                      encodeWith(flac, 'band.mp3', '-c:a', 'libmp3lame', '-b:a', '192k')];
  for (const recording of recordings) {
    const name = path.basename(recording);
    const eventsOut = path.join(options.scratch, name + '-events.txt');
    capture(['--music', recording, '--react', '--frames', '1500', '--events-out', eventsOut]);
    const expected = readEventsOut(eventsOut);
    const result = await playDropped(browser, base, '?react', recording);
    check(result.code === 1, `${name}: exit code ${result.code} at the end of the recording`);
    check(result.messages.length === 0, `${name}: messages: ${result.messages.join('; ')}`);
    const lines = result.notes.map((n) => `${frameMs(n.frame)} ${n.instrument} ${n.note} ${n.volume}`)
        .concat(result.ends.map((frame) => `end ${frameMs(frame)}`));
    const differ = lines.findIndex((line, i) => line !== expected[i]);
    check(lines.length === expected.length && differ < 0,
          `${name}: the page's ${lines.length} notes are not the capture's ${expected.length}: ` +
          `at ${differ} the page has "${lines[differ]}", the capture "${expected[differ]}"`);
    const instruments = new Set(result.notes.map((n) => n.instrument));
    check([5, 10, 3, 1].every((i) => instruments.has(i)),
          `${name}: the instruments heard: ${[...instruments].join(', ')}`);
  }
};

// A 20-minute recording chosen on the page starts as the intro ends, as a short one does, and
// the page's memory (its JavaScript heap with the array buffers it holds, and its wasm memory)
// stays under 100 MB through the first minute: the file is read and decoded a slice at a time,
// never held whole. Made by concatenating a minute of the band twenty times, without encoding
// it again.
const kIntroMs = 5020;  // 251 ticks of 20 ms
async function checkLongRecording(browser, base, codec, extension) {
  const minute = encodeWith(writeWith('test-recording', 'minute.wav', '60'),
                            'minute.' + extension, ...codec);
  const list = path.join(options.scratch, 'twenty.txt');
  fs.writeFileSync(list, `file '${minute}'\n`.repeat(20));
  const long = path.join(options.scratch, 'long.' + extension);
  const joined = childProcess.spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'concat',
      '-safe', '0', '-i', list, '-c', 'copy', long], {encoding: 'utf8'});
  check(joined.status === 0, 'ffmpeg could not join the minutes: ' + joined.stderr);
  const page = await openPage(browser, base, '');
  await page.waitForFunction(() => window.linebeat && window.linebeat.phase === 'ready');
  // Chosen through the file input, as a user picks one: the page holds a File on the disk.
  await (await page.$('#music-file')).uploadFile(long);
  await waitFor(page, () => document.getElementById('music-name').textContent.includes('long'),
                5000, 'the chosen file');
  await page.click('#start-title');
  const devtools = await page.target().createCDPSession();
  let most = {js: 0, buffers: 0, wasm: 0};
  const measure = async () => {
    await devtools.send('HeapProfiler.collectGarbage');
    const heap = await devtools.send('Runtime.getHeapUsage');
    const wasm = await page.evaluate(() => window.linebeat.wasmMemory());
    const now = {js: heap.usedSize, buffers: heap.backingStorageSize || 0, wasm};
    if (now.js + now.buffers + now.wasm > most.js + most.buffers + most.wasm) most = now;
  };
  await waitFor(page, () => window.linebeat.soundStartedAt > 0, 30000, 'the sound');
  const start = await page.evaluate(() => ({
    after: window.linebeat.soundStartedAt - window.linebeat.startedAt,
    messages: window.linebeat.messages.filter((text) => text !== '')}));
  check(start.messages.length === 0, 'messages: ' + start.messages.join('; '));
  for (let second = 0; second < 60; second += 5) {
    await measure();
    await new Promise((resolve) => setTimeout(resolve, 5000));
  }
  await measure();
  const played = await page.evaluate(() => window.linebeat.playedFrames);
  const mb = (bytes) => (bytes / 1e6).toFixed(1);
  console.log(`${path.basename(long)} (${mb(fs.statSync(long).size)} MB): its sound started ` +
              `${start.after.toFixed(0)} ms after the click (the intro takes ${kIntroMs}); the ` +
              `most memory in its first minute: ${mb(most.js)} MB of JavaScript heap, ` +
              `${mb(most.buffers)} MB of array buffers, ${mb(most.wasm)} MB of wasm memory`);
  check(start.after <= kIntroMs + 1500, `the sound started ${start.after} ms after the click`);
  check(played >= 55 * 44100, `the worklet played ${played} frames in the first minute`);
  const total = most.js + most.buffers + most.wasm;
  check(total < 100e6, `the page held ${mb(total)} MB in the first minute`);
}

scenarios.long_flac = async ({browser, base}) => {
  await checkLongRecording(browser, base, ['-c:a', 'flac'], 'flac');
};

scenarios.long_mp3 = async ({browser, base}) => {
  await checkLongRecording(browser, base, ['-c:a', 'libmp3lame', '-b:a', '192k'], 'mp3');
};

// ?listen on a fake microphone that plays the tests' own recording of kicks, snares, hats and
// bass notes taking turns (chromium's fake capture device, its permission given): after the intro
// the page plays no music, records the microphone and its live analysis in wasm fires their
// effects, in the recording's order, and the canvas lights; Escape ends the show with 0.
scenarios.listen_microphone = async ({base}) => {
  const recording = writeWith('test-recording', 'turns.wav', '6', 'turns');
  const browser = await launch(options.scratch, [
    '--autoplay-policy=no-user-gesture-required', '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream', '--use-file-for-fake-audio-capture=' + recording]);
  try {
    const page = await openPage(browser, base, '?listen');
    await clickStart(page);
    await waitFor(page, () => window.linebeat.listenedFrames > 0, 30000, 'the microphone');
    await waitFor(page, () => window.linebeat.syncs.length >= 24, 30000, 'notes heard live');
    let lit = false;
    for (let i = 0; i < 10 && !lit; i++) {
      const rgba = await readCanvas(page);
      for (let p = 0; p < rgba.length && !lit; p += 4) lit = rgba[p] + rgba[p + 1] + rgba[p + 2] > 0;
    }
    const result = await page.evaluate(() => ({
      notes: window.linebeat.syncs.filter((sync) => sync.type === 1).map((sync) => sync.instrument),
      played: window.linebeat.playedFrames,
      messages: window.linebeat.messages.filter((text) => text !== ''),
    }));
    check(result.messages.length === 0, 'messages: ' + result.messages.join('; '));
    check(lit, 'the canvas stayed black while the microphone played');
    // Each sound's own effect (beside it, the beat's and the loud sounds' may come): a whole bar
    // of the recording, kick, hat, snare, hat, bass, hat, snare, hat, in order.
    const own = result.notes.filter((instrument) => [5, 10, 3, 1].includes(instrument)).join(',');
    check(own.includes('5,3,10,3,1,3,10,3'), 'the effects fired: ' + result.notes.join(', '));
    await page.keyboard.press('Escape');
    await waitFor(page, () => window.linebeat.phase === 'ended', 5000, 'the end after Escape');
    check(await page.evaluate(() => window.linebeat.exitCode) === 0, 'the exit code after Escape');
  } finally {
    await browser.close();
  }
};

// A file that is no module: the page says so, and the show runs silent (no sound handed over, no
// sync) until Alt ends it.
scenarios.unplayable_file = async ({browser, base}) => {
  const page = await openPage(browser, base, '');
  await page.waitForFunction(() => window.linebeat && window.linebeat.phase === 'ready');
  await dropFile(page, 'notes.txt', Buffer.from('these are not the notes of a module\n'));
  // Said as soon as the file is chosen, naming it and not the page's own name for it.
  await waitFor(page, () => window.linebeat.messages.some((text) => text.includes('cannot be played')),
                30000, "the page's message when the file is chosen");
  const chosen = await page.evaluate(() => document.getElementById('message').textContent);
  check(chosen.startsWith('notes.txt cannot be played (not a module format') &&
        !chosen.includes('vomak.xm'), 'the message when the file is chosen: ' + chosen);
  await clickStart(page);
  await waitFor(page, () => window.linebeat.messages.filter(
      (text) => text.includes('cannot be played')).length >= 2, 30000, "the page's message");
  await waitFor(page, () => window.linebeat.phase === 'running', 30000, 'the show');
  await new Promise((resolve) => setTimeout(resolve, 6500));  // past the intro
  const during = await page.evaluate(() => ({
    phase: window.linebeat.phase, syncs: window.linebeat.syncs.length,
    text: document.getElementById('message').textContent}));
  check(during.phase === 'running', 'the show is ' + during.phase);
  check(during.syncs === 0, during.syncs + ' syncs of an unplayable file');
  check(during.text.includes('notes.txt'), 'the message on the page: ' + during.text);
  await page.keyboard.press('Alt');
  await waitFor(page, () => window.linebeat.phase === 'ended', 5000, 'the end after Alt');
};

// The page's budgets: its files at most 1 MB compressed (gzip), and the worst frame in its
// benchmark mode at most 2 ms.
scenarios.page_size = async () => {
  let total = 0;
  const sizes = [];
  for (const name of fs.readdirSync(options.page)) {
    const compressed = zlib.gzipSync(fs.readFileSync(path.join(options.page, name)), {level: 9});
    total += compressed.length;
    sizes.push(`${name} ${compressed.length}`);
  }
  console.log(`the page compressed: ${total} bytes (${sizes.join(', ')})`);
  check(total <= 1000000, `the page is ${total} bytes compressed, over 1 MB`);
};

scenarios.worst_frame = async ({browser, base}) => {
  const page = await openPage(browser, base, '?bench');
  await waitFor(page, () => window.linebeat.phase === 'ended', 120000, 'the benchmark');
  const bench = await page.evaluate(() => window.linebeat.bench);
  console.log(`worst frame in the page: ${bench.worstFrameMs.toFixed(3)} ms ` +
              `(median of ${bench.repetitions} batches of ${bench.iterations})`);
  // The same frame natively, timed right after in wall time as the page's is, side by side.
  if (options['native-bench']) {
    const result = childProcess.spawnSync(options['native-bench'], [
      '--benchmark_filter=^BM_WorstFrame/pixel_kind:0$', '--benchmark_min_time=0.3',
      '--benchmark_repetitions=5', '--benchmark_format=json'], {encoding: 'utf8'});
    check(result.status === 0, 'the native benchmark failed: ' + result.stderr);
    const median = JSON.parse(result.stdout).benchmarks.find(
        (b) => b.aggregate_name === 'median');
    const nativeMs = median.real_time / (median.time_unit === 'ns' ? 1e6 : 1e3);
    console.log(`worst frame natively: ${nativeMs.toFixed(3)} ms (median of 5, wall time); ` +
                `the page takes ${(bench.worstFrameMs / nativeMs).toFixed(2)}x as long`);
  }
  check(bench.worstFrameMs <= 2, `the worst frame takes ${bench.worstFrameMs} ms, over 2 ms`);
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
  // A failed scenario's files stay for a look.
  if (!process.exitCode) fs.rmSync(options.scratch, {recursive: true, force: true});
}

main();
