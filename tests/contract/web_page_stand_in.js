// The page's side of the web backend for the contract cases under node, loaded before the wasm
// (--pre-js): the audio worklet as a device that plays what it is handed in real time from the
// first chunk on, the sound file the page would have decoded (a 16-bit PCM WAV, read here), and a
// canvas that takes the frames. The cases' scratch files go where TMPDIR says, as natively.
Module.preRun = (Module.preRun || []).concat(() => {
  if (process.env.TMPDIR) ENV.TMPDIR = process.env.TMPDIR;
});

Module.linebeatAudio = {
  kRate: 44100,
  posted: 0,      // music frames handed over
  startedAt: -1,  // performance.now() at which frame 0 sounds; -1 before the first chunk
  sound: null,    // the decoded sound: interleaved floats, or null
  open() {
    return true;
  },
  start() {},
  close() {
    this.posted = 0;
    this.startedAt = -1;
  },
  played() {
    if (this.startedAt < 0) return 0;
    return Math.min(this.posted, (performance.now() - this.startedAt) * this.kRate / 1000);
  },
  queuedFrames() {
    return this.posted - this.played();
  },
  post(stereo, start) {
    if (start === 0) this.startedAt = performance.now();
    this.posted = start + stereo.length / 2;
  },
  heardAt(frame) {
    return this.startedAt < 0 ? -1 : this.startedAt + frame * 1000 / this.kRate;
  },
  dueAt(frame) {
    return this.heardAt(frame);
  },
  soundFrames() {
    return this.sound ? this.sound.length / 2 : 0;
  },
  readSound(stereo, start) {
    if (!this.sound) return 0;
    const frames = Math.max(0, Math.min(stereo.length / 2, this.sound.length / 2 - start));
    stereo.set(this.sound.subarray(2 * start, 2 * (start + frames)));
    return frames;
  },
  syncRan() {},
};

// What the page does before a run with the music file: a sound file is decoded, anything else
// (a module, no file) leaves no sound.
Module.linebeatContractDecode = (path) => {
  const audio = Module.linebeatAudio;
  audio.sound = null;
  if (path === '') return;
  const bytes = require('fs').readFileSync(path);
  if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE') {
    return;
  }
  for (let at = 12; at + 8 <= bytes.length; at += 8 + bytes.readUInt32LE(at + 4)) {
    if (bytes.toString('latin1', at, at + 4) !== 'data') continue;
    const count = bytes.readUInt32LE(at + 4) / 2;
    audio.sound = new Float32Array(count);
    for (let i = 0; i < count; i++) audio.sound[i] = bytes.readInt16LE(at + 8 + 2 * i) / 32768;
    return;
  }
};

Module.linebeatPutFrame = () => {};
