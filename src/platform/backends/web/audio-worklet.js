// The web backend's sound device: an AudioWorklet that plays the chunks of 16-bit stereo the show
// renders ahead in wasm, in order, and tells the page which music frame starts sounding at which
// context time, so that the page can call each note's sync when the note is heard; and, for a run
// that listens, one that hands the page what its input (a microphone, a shared tab) records.
// The player's pause holds the chunks and plays silence; a seek drops them, and the chunks after
// it begin at the new place. Each report carries the epoch of the last pause, resume or seek it
// follows, so that the page can tell reports of the music as it now plays from earlier ones.
'use strict';

class LinebeatOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];     // {start, left, right}, in order
    this.offset = 0;      // frames of chunks[0] already played
    this.continuous = false;  // the last quantum ended inside the music, with no gap
    this.quanta = 0;
    this.nextFrame = 0;   // the music frame to play next: all before it have been played
    this.stopped = false;
    this.paused = false;
    this.epoch = 0;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'chunk') {
        this.chunks.push(message);
      } else if (message.type === 'stop') {
        this.stopped = true;
        this.chunks = [];
      } else if (message.type === 'pause') {
        this.paused = message.paused;
        this.epoch = message.epoch;
        this.continuous = false;  // the music sounds anew at the resume: a new anchor
      } else if (message.type === 'flush') {
        this.chunks = [];
        this.offset = 0;
        this.nextFrame = message.frame;
        this.epoch = message.epoch;
        this.continuous = false;
      }
    };
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const left = output[0];
    const right = output.length > 1 ? output[1] : null;
    const length = left.length;
    let index = 0;
    let anchor = null;  // the first music frame of this quantum and where it sounds
    while (!this.paused && index < length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      if (anchor === null) {
        anchor = {frame: chunk.start + this.offset, index};
      }
      const count = Math.min(length - index, chunk.left.length - this.offset);
      left.set(chunk.left.subarray(this.offset, this.offset + count), index);
      if (right) right.set(chunk.right.subarray(this.offset, this.offset + count), index);
      index += count;
      this.offset += count;
      if (this.offset === chunk.left.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    left.fill(0, index);
    if (right) right.fill(0, index);

    if (anchor !== null) {
      this.nextFrame = anchor.frame + index - anchor.index;
    }
    // A new anchor after a gap, and every few quanta how far the music has played (also in a gap,
    // so that the page renders more).
    this.quanta += 1;
    const gap = anchor !== null && (!this.continuous || anchor.index > 0);
    if (gap || this.quanta % 8 === 0) {
      const message = {played: this.nextFrame, epoch: this.epoch};
      if (anchor !== null) {
        message.frame = anchor.frame;
        message.time = currentTime + anchor.index / sampleRate;
      }
      this.port.postMessage(message);
    }
    this.continuous = anchor !== null && index === length;
    return !this.stopped;
  }
}

registerProcessor('linebeat-output', LinebeatOutput);

// Posts the input's sound to the page in blocks of 256 frames (5.8 ms), left and right.
class LinebeatInput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.left = new Float32Array(256);
    this.right = new Float32Array(256);
    this.filled = 0;
  }

  process(inputs) {
    const input = inputs[0];
    if (!input || input.length === 0) return true;
    const left = input[0];
    const right = input.length > 1 ? input[1] : left;
    for (let i = 0; i < left.length; i++) {
      this.left[this.filled] = left[i];
      this.right[this.filled] = right[i];
      if (++this.filled === this.left.length) {
        this.port.postMessage({left: this.left, right: this.right},
                              [this.left.buffer, this.right.buffer]);
        this.left = new Float32Array(256);
        this.right = new Float32Array(256);
        this.filled = 0;
      }
    }
    return true;
  }
}

registerProcessor('linebeat-input', LinebeatInput);
