// The page's script: the start control, the canvas, the keys, the music the user brings, and the
// page's side of the web backend (frames to the canvas, the audio context and its worklet).
// A sound file (WAV, FLAC, Ogg, Opus, MP3, ...) is decoded by the show in wasm as it plays, read
// from the user's file a slice at a time; a file that is neither such a sound file nor a module
// is handed to the browser's own decoder. ?react (or the start screen's box) lets the show hear
// the notes in a sound file. ?listen
// (or the box below it) plays no music but follows the microphone (?listen=tab: a tab or screen
// the user shares) through the same analysis, live.
// Check modes, by query parameter: ?check=events runs the show on virtual time with the frame
// intervals (frame-ms), keys, frame limit (frames) and events script (events, a URL) given, and
// lists the frame hashes as linebeat-capture does; ?hold=N keeps frame N on the canvas; ?bench
// times the worst frame (all eleven effects at their heaviest) and shows it. ?av-offset=MS shows
// every effect MS milliseconds later than its note is heard (earlier when negative), as
// linebeat's --av-offset does.
// What a check reads is in window.linebeat.
'use strict';

(() => {
  const kSampleRate = 44100;
  const params = new URLSearchParams(location.search);
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const screen2d = canvas.getContext('2d', {alpha: false});
  const startControl = document.getElementById('start');
  const startTitle = document.getElementById('start-title');
  const musicName = document.getElementById('music-name');
  const musicFile = document.getElementById('music-file');
  const messageLine = document.getElementById('message');
  const reactBox = document.getElementById('react');
  reactBox.checked = params.has('react');
  const listenBox = document.getElementById('listen');
  const listenSource = document.getElementById('listen-source');
  listenBox.checked = params.has('listen');
  if (params.get('listen') === 'tab') listenSource.value = 'tab';
  const kMostAvOffsetMs = 1000;
  const avOffsetText = params.get('av-offset');
  const avOffsetValid = avOffsetText === null ||
      (/^-?[0-9]+$/.test(avOffsetText) && Math.abs(Number(avOffsetText)) <= kMostAvOffsetMs);
  // A sync is due this much later than its note is heard. The page mixes about 200 ms ahead of
  // what is heard, which is as early as a sync can come.
  const avOffsetMs = avOffsetValid && avOffsetText !== null ? Number(avOffsetText) : 0;

  // What the checks read.
  const state = window.linebeat = {
    phase: 'loading',   // loading, ready, running, ended
    exitCode: null,
    lines: [],          // virtual time: the frame hash lines and the exit line
    frames: [],         // real time with hold: [n, T, start] of each frame up to the held one
    syncs: [],          // real time: each sync as it ran:
                        // {type, instrument, note, volume, frame, heard, due, fired}
    playedFrames: 0,    // real time: music frames the worklet has played in this run
    listenedFrames: 0,  // real time, listening: frames of the input recorded in this run
    firstSamples: null, // real time: the run's first 32 stereo samples handed to the worklet
    startedAt: 0,       // real time: performance.now() at the start click
    soundStartedAt: 0,  // real time: performance.now() when the music's first chunk was handed over
    frameCost: {frames: 0, totalMs: 0, maxMs: 0},  // real time: lock to unlock of each frame
    paused: false,      // real time: the player's pause holds the sound
    seeks: [],          // real time: the music frame each seek went to
    volume: 1,          // real time: the player's volume, 0 to 1
    messages: [],
    trackSize: 0,
    audioContext: null,
    // The music file of the current run, as the show opens it.
    readMusic: () => (instance ? instance.FS.readFile('vomak.xm') : null),
    // The bytes of the current run's wasm memory.
    wasmMemory: () => (instance ? instance.HEAPU8.length : 0),
  };

  let userMusic = null;  // {name, file} of the music the user brought, or null
  let instance = null;   // the wasm instance of the current run

  function showMessage(text) {
    state.messages.push(text);
    messageLine.textContent = text;
  }

  // A line that goes again after two seconds, unless another message has come meanwhile.
  function showBriefly(text) {
    showMessage(text);
    setTimeout(() => {
      if (messageLine.textContent === text) messageLine.textContent = '';
    }, 2000);
  }

  // A sound file decoded by the browser (WAV, FLAC, Ogg, MP3, as it supports them) at the show's
  // rate: its AudioBuffer, or null when the browser cannot decode it.
  function decodeSound(bytes) {
    const OfflineType = window.OfflineAudioContext || window.webkitOfflineAudioContext;
    if (!OfflineType) return Promise.resolve(null);
    const decoder = new OfflineType(2, 1, kSampleRate);
    // decodeAudioData takes the buffer it is given away: it gets a copy.
    return decoder.decodeAudioData(bytes.slice().buffer).catch(() => null);
  }

  // The user's file as the show's decoder reads it: {size, read(offset, length)}, where read
  // resolves to the bytes of that slice of the file (fewer at its end), or to null when the file
  // cannot be read. The slice after the one asked for is read meanwhile, as the decoder will
  // want it next.
  function soundFileReader(file) {
    const slice = (offset, length) => file.slice(offset, offset + length).arrayBuffer()
        .then((buffer) => new Uint8Array(buffer), () => null);
    let ahead = null;  // {offset, length, bytes}: the slice read ahead
    return {
      size: file.size,
      read(offset, length) {
        const bytes = ahead !== null && ahead.offset === offset && ahead.length === length
            ? ahead.bytes : slice(offset, length);
        const next = offset + length;
        ahead = next < file.size ? {offset: next, length, bytes: slice(next, length)} : null;
        return bytes;
      },
    };
  }

  // A file chosen or dropped: said at once when it cannot be played, by an instance of its own
  // that only looks at it.
  function chooseMusic(file) {
    const chosen = {name: file.name, file};
    userMusic = chosen;
    musicName.textContent = 'music: ' + file.name;
    showMessage('');
    newInstance(true).then((module) => examineMusic(module, chosen)).then((found) => {
      if (found.message !== '' && userMusic === chosen) showMessage(found.message);
    });
  }

  // The page's side of the audio library: the context made at the start click, the worklet that
  // plays what the show renders, and the mapping from a music frame to when it is heard.
  const audio = {
    context: null,
    node: null,
    posted: 0,         // music frames handed to the worklet
    played: 0,         // music frames the worklet has played
    anchorFrame: -1,   // a music frame and the context time at which it starts to sound
    anchorTime: 0,
    sound: null,       // the browser's decoded sound of the run: {left, right} at 44,100 Hz, or null
    live: [],          // listening: blocks {left, right} the input recorded, not yet read
    liveOffset: 0,     // frames of live[0] already read
    liveStream: null,  // listening: the microphone's or the shared tab's MediaStream
    listening: false,  // the show listens: what the input records is kept for it
    liveNodes: [],
    gain: null,        // the player's volume, between the worklet and the output
    epoch: 0,          // the worklet's reports since the last pause, resume or seek count

    open() {
      return this.context !== null && this.node !== null && this.context.state !== 'closed';
    },
    start() {
      this.context.resume();
    },
    close() {
      if (this.node) this.node.port.postMessage({type: 'stop'});
    },
    queuedFrames() {
      return this.posted - this.played;
    },
    post(stereo, start) {
      const frames = stereo.length / 2;
      const left = new Float32Array(frames);
      const right = new Float32Array(frames);
      for (let i = 0; i < frames; i++) {
        left[i] = stereo[2 * i] / 32768;
        right[i] = stereo[2 * i + 1] / 32768;
      }
      if (start === 0) {
        state.firstSamples = Array.from(stereo.subarray(0, 64));
        state.soundStartedAt = performance.now();
      }
      this.node.port.postMessage({type: 'chunk', start, left, right}, [left.buffer, right.buffer]);
      this.posted = start + frames;
    },
    // performance.now() at which a music frame is heard: its context time through the context's
    // output timestamp (which counts the output's latency); -1 before the music sounds at all.
    heardAt(frame) {
      if (this.anchorFrame < 0) return -1;
      const contextTime = this.anchorTime + (frame - this.anchorFrame) / kSampleRate;
      const stamp = this.context.getOutputTimestamp();
      if (stamp.performanceTime > 0) {
        return stamp.performanceTime + (contextTime - stamp.contextTime) * 1000;
      }
      const latency = this.context.outputLatency || this.context.baseLatency || 0;
      return performance.now() + (contextTime - this.context.currentTime + latency) * 1000;
    },
    // performance.now() at which the sync of a music frame is due: when it is heard, moved by
    // ?av-offset; -1 before the music sounds at all.
    dueAt(frame) {
      const heard = this.heardAt(frame);
      return heard < 0 ? -1 : heard + avOffsetMs;
    },
    // ?av-offset's milliseconds.
    avOffsetMs() {
      return avOffsetMs;
    },
    soundFrames() {
      return this.sound ? this.sound.left.length : 0;
    },
    // Copies up to stereo.length / 2 frames of the browser's sound from frame start into stereo,
    // interleaved; how many.
    readSound(stereo, start) {
      if (!this.sound) return 0;
      const {left, right} = this.sound;
      const frames = Math.max(0, Math.min(stereo.length / 2, left.length - start));
      for (let i = 0; i < frames; i++) {
        stereo[2 * i] = left[start + i];
        stereo[2 * i + 1] = right[start + i];
      }
      return frames;
    },
    // Listening from now on: what the input recorded before is dropped.
    startLive() {
      this.live = [];
      this.liveOffset = 0;
      this.listening = true;
    },
    // Listening: copies up to stereo.length / 2 frames of what the input recorded into stereo,
    // interleaved; how many.
    readLive(stereo) {
      let frames = 0;
      while (frames < stereo.length / 2 && this.live.length > 0) {
        const {left, right} = this.live[0];
        const count = Math.min(stereo.length / 2 - frames, left.length - this.liveOffset);
        for (let i = 0; i < count; i++) {
          stereo[2 * (frames + i)] = left[this.liveOffset + i];
          stereo[2 * (frames + i) + 1] = right[this.liveOffset + i];
        }
        frames += count;
        this.liveOffset += count;
        if (this.liveOffset === left.length) {
          this.live.shift();
          this.liveOffset = 0;
        }
      }
      return frames;
    },
    // The player's controls. A pause or a seek leaves the page not knowing when the music sounds
    // until the worklet plays it again: no sync is due meanwhile, and reports from before it
    // are ignored.
    pause(paused) {
      this.epoch += 1;
      this.anchorFrame = -1;
      this.node.port.postMessage({type: 'pause', paused, epoch: this.epoch});
      state.paused = paused;
    },
    flush(frame) {
      this.epoch += 1;
      this.anchorFrame = -1;
      this.posted = frame;
      this.played = frame;
      this.node.port.postMessage({type: 'flush', frame, epoch: this.epoch});
      state.seeks.push(frame);
    },
    setVolume(gain) {
      if (this.gain) this.gain.gain.value = gain;
      state.volume = gain;
    },
    syncRan(type, instrument, note, volume, frame, heard, due) {
      state.syncs.push({type, instrument, note, volume, frame, heard, due, fired: performance.now()});
    },
  };

  // Made inside the click handler, where the browser lets sound start: the context once, and a
  // fresh worklet node for every run.
  let workletLoaded = null;  // the promise of the worklet's module, once asked for
  function makeAudioContext() {
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) return Promise.resolve();
    if (!audio.context) {
      audio.context = new AudioContextType({sampleRate: kSampleRate, latencyHint: 'interactive'});
      state.audioContext = audio.context;
      workletLoaded = audio.context.audioWorklet.addModule('audio-worklet.js');
    }
    audio.context.resume();
    return workletLoaded.then(() => {
      const node = new AudioWorkletNode(audio.context, 'linebeat-output',
          {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
      audio.node = node;
      node.port.onmessage = (event) => {
        if (audio.node !== node) return;  // a report of an earlier run's node, still on its way
        const report = event.data;
        if (report.epoch !== audio.epoch) return;  // from before a pause, resume or seek
        audio.played = report.played;
        state.playedFrames = report.played;
        if (report.frame !== undefined) {
          audio.anchorFrame = report.frame;
          audio.anchorTime = report.time;
        }
      };
      audio.gain = audio.context.createGain();
      node.connect(audio.gain);
      audio.gain.connect(audio.context.destination);
    }).catch((error) => {
      showMessage('No sound: ' + error);
      audio.node = null;
    });
  }

  // Listening: the input's sound from the context into the page, through the input worklet (a
  // silent path to the output keeps it running).
  function listenTo(stream) {
    const source = audio.context.createMediaStreamSource(stream);
    const node = new AudioWorkletNode(audio.context, 'linebeat-input',
        {numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1], channelCount: 2,
         channelCountMode: 'explicit'});
    const mute = audio.context.createGain();
    mute.gain.value = 0;
    node.port.onmessage = (event) => {
      if (!audio.listening) return;
      audio.live.push(event.data);
      state.listenedFrames += event.data.left.length;
    };
    source.connect(node);
    node.connect(mute);
    mute.connect(audio.context.destination);
    audio.liveNodes = [source, node, mute];
    for (const track of stream.getAudioTracks()) {
      track.addEventListener('ended', () => {
        if (audio.liveStream === stream) showMessage('listen: the input went away; the show goes on with nothing to follow');
      });
    }
  }

  // Asked for inside the click, as browsers want: the microphone, or a tab or screen with its
  // sound. Resolves to the stream, or to null after a message saying why there is none.
  function askForInput(kind) {
    const media = navigator.mediaDevices;
    const raw = {echoCancellation: false, noiseSuppression: false, autoGainControl: false};
    const asked = !media ? Promise.reject(new Error('this browser records no sound here'))
        : kind === 'tab' ? media.getDisplayMedia({video: true, audio: raw})
        : media.getUserMedia({audio: raw});
    const what = kind === 'tab' ? 'the shared tab' : 'the microphone';
    return asked.then((stream) => {
      if (stream.getAudioTracks().length === 0) {
        showMessage(`listen: ${what} brings no sound; the show goes on with nothing to follow`);
        return null;
      }
      return stream;
    }, (error) => {
      showMessage(`listen: cannot listen to ${what} (${error.message || error}); ` +
                  'the show goes on with nothing to follow');
      return null;
    });
  }

  function resetAudioRun() {
    for (const node of audio.liveNodes) node.disconnect();
    audio.liveNodes = [];
    if (audio.liveStream) {
      for (const track of audio.liveStream.getTracks()) track.stop();
    }
    audio.liveStream = null;
    audio.live = [];
    audio.liveOffset = 0;
    audio.listening = false;
    audio.sound = null;
    audio.posted = 0;
    audio.played = 0;
    audio.anchorFrame = -1;
    audio.epoch = 0;
    if (audio.node) {
      audio.node.port.onmessage = null;
      audio.node.disconnect();
      audio.node = null;
    }
    if (audio.gain) {
      audio.gain.disconnect();
      audio.gain = null;
    }
  }

  function newInstance(virtualTime) {
    const frames = state.frames;
    return createLinebeat({
      linebeatPutFrame(rgba, width, height) {
        screen2d.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
      },
      linebeatFrameCost(milliseconds) {
        const cost = state.frameCost;
        cost.frames += 1;
        cost.totalMs += milliseconds;
        cost.maxMs = Math.max(cost.maxMs, milliseconds);
      },
      linebeatFrame(number, time, start) {
        frames.push([number, time, start]);
      },
      linebeatLine(line) {
        state.lines.push(line);
      },
      linebeatShowMessage(caption, text) {
        showMessage(caption + ': ' + text);
      },
      linebeatExit(code) {
        state.exitCode = code;
        if (virtualTime) state.lines.push('exit ' + code);
      },
      linebeatAudio: virtualTime ? null : audio,
      print: (text) => console.log(text),
      // The show's standard error: the volume it says there shows on the page for a while, and
      // a problem with the music (the user's file no longer readable, say) stays on the page,
      // naming the file as the user knows it.
      printErr: (text) => {
        console.warn(text);
        const said = /^linebeat: (.*)$/.exec(text);
        if (said === null) return;
        if (/^volume \d+ %$/.test(said[1])) {
          showBriefly(said[1]);
        } else if (said[1].startsWith('the sound file cannot be read further') &&
                   userMusic !== null) {
          showMessage(userMusic.name + said[1].slice('the sound file'.length));
        }
      },
    });
  }

  // The music file of the run: the user's, or the default track made by the track writer. The
  // user's sound file is read by the show as it plays; a module is put in its music file; a file
  // that is neither is decoded whole by the browser, and when that fails too, the show runs
  // silent. With react, a module keeps its notes and its instruments arm the effects their
  // sounds fit.
  function putMusic(module) {
    audio.sound = null;
    if (userMusic === null) {
      state.trackSize = module._LinebeatWriteDefaultTrack();
      return Promise.resolve();
    }
    return examineMusic(module, userMusic).then((found) => {
      if (found.message !== '') showMessage(found.message);
      if (found.sound === null) return;
      const left = found.sound.getChannelData(0);
      const right = found.sound.numberOfChannels > 1 ? found.sound.getChannelData(1) : left;
      audio.sound = {left, right};
    });
  }

  // The user's file for the instance, in the order the show takes it: a sound file libsndfile
  // opens (read from the file as it plays), else a module (in the instance's music file), else a
  // sound the browser decodes. Resolves to {sound: the browser's AudioBuffer or null, message: a
  // line naming the user's file when it cannot be played or only the browser plays it, or ''}.
  function examineMusic(module, chosen) {
    module.linebeatSoundFile = soundFileReader(chosen.file);
    return module.ccall('LinebeatCheckSoundFile', 'string', [], [], {async: true}).then((notSound) => {
      if (notSound === '') return {sound: null, message: ''};
      module.linebeatSoundFile = null;
      return chosen.file.arrayBuffer().then((buffer) => {
        const bytes = new Uint8Array(buffer);
        module.FS.writeFile('vomak.xm', bytes);
        const problem = module.UTF8ToString(module._LinebeatCheckMusic());
        if (problem === '') return {sound: null, message: ''};
        return decodeSound(bytes).then((sound) => {
          if (sound === null || sound.length === 0) {
            return {sound: null, message: `${chosen.name} cannot be played (${problem}; nor is ` +
                'it a sound file the browser decodes); the show runs silent.'};
          }
          return {sound, message: `${chosen.name}: ${notSound}; the browser's own decoder ` +
              'plays it instead, holding it whole in memory.'};
        });
      }, (error) => ({sound: null, message: `${chosen.name} cannot be read (${error.message || error}); ` +
          'the show runs silent.'}));
    });
  }

  function finish(code) {
    state.exitCode = code;
    state.phase = 'ended';
    stage.classList.remove('running');
    if (instance !== null && instance.virtualTime) return;
    resetAudioRun();
    startTitle.textContent = 'the show has ended: click to play it again';
    startControl.hidden = false;
  }

  function runShow(module, virtualTime, settings) {
    instance = module;
    instance.virtualTime = virtualTime;
    state.phase = 'running';
    stage.classList.add('running');
    return module.ccall('LinebeatRun', 'number',
        ['number', 'string', 'string', 'number', 'string', 'number', 'number', 'number'],
        [virtualTime ? 1 : 0, settings.frameMs || '10', settings.keys || '', settings.frames || 0,
         settings.events || '', settings.hold || 0, settings.react ? 1 : 0,
         settings.listen ? 1 : 0],
        {async: true})
        .then(finish, (error) => {
          // ExitProcess ends the instance; its code came through linebeatExit.
          if (error && error.name === 'ExitStatus') {
            finish(error.status);
          } else {
            showMessage('The show stopped: ' + error);
            finish(-1);
          }
        });
  }

  function startShow() {
    if (state.phase !== 'ready' && state.phase !== 'ended') return;
    state.phase = 'starting';
    startControl.hidden = true;
    messageLine.textContent = '';
    state.frames.length = 0;
    state.syncs.length = 0;
    state.playedFrames = 0;
    state.listenedFrames = 0;
    state.firstSamples = null;
    state.startedAt = performance.now();
    state.soundStartedAt = 0;
    state.frameCost = {frames: 0, totalMs: 0, maxMs: 0};
    state.paused = false;
    state.seeks = [];
    state.volume = 1;
    const hold = Number(params.get('hold') || 0);
    const listen = listenBox.checked;
    const react = reactBox.checked && !listen;
    const input = listen ? askForInput(listenSource.value) : Promise.resolve(null);
    Promise.all([makeAudioContext(), newInstance(false), input]).then(([, module, stream]) => {
      if (stream !== null && audio.context !== null) {
        audio.liveStream = stream;
        listenTo(stream);
      }
      const music = listen ? Promise.resolve() : putMusic(module);
      music.then(() => {
        canvas.focus();
        runShow(module, false, {hold, react, listen});
      });
    });
  }

  function startCheck() {
    state.phase = 'running';
    startControl.hidden = true;
    const eventsUrl = params.get('events');
    const events = eventsUrl ? fetch(eventsUrl).then((r) => r.text()) : Promise.resolve('');
    Promise.all([events, newInstance(true)]).then(([script, module]) => {
      runShow(module, true, {
        frameMs: params.get('frame-ms') || '10',
        keys: params.get('keys') || '',
        frames: Number(params.get('frames') || 0),
        events: script,
      });
    });
  }

  // Keys go to the show while it runs; the browser keeps F11 and its own shortcuts. The page
  // does not scroll on Space and the arrows meanwhile. Firefox's codes for = (+) and - are
  // Chromium's (and Windows') 187 and 189.
  const kPlayerKeyCodes = {61: 187, 173: 189};
  window.addEventListener('keydown', (event) => {
    if (state.phase !== 'running' || instance === null || instance.virtualTime) return;
    if (event.key === 'F11') return;
    if (event.key === 'Alt' || event.key === 'F10' || event.key === 'Escape' || event.altKey ||
        event.key === ' ' || event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
    }
    const code = kPlayerKeyCodes[event.keyCode] || event.keyCode;
    instance._LinebeatKey(code, event.altKey ? 1 : 0, event.repeat ? 1 : 0);
  });

  startControl.addEventListener('click', (event) => {
    if (event.target.closest('label, select')) return;
    startShow();
  });
  musicFile.addEventListener('change', () => {
    if (musicFile.files.length > 0) chooseMusic(musicFile.files[0]);
  });
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    if (event.dataTransfer.files.length > 0) chooseMusic(event.dataTransfer.files[0]);
  });
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else {
      stage.requestFullscreen();
    }
  }
  canvas.addEventListener('dblclick', toggleFullscreen);
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  // The benchmark mode: the median of repetitions batches of iterations worst frames.
  function startBench() {
    state.phase = 'running';
    startControl.hidden = true;
    showMessage('benchmarking the worst frame…');
    const script = document.createElement('script');
    script.src = 'linebeat-bench.js';
    script.onload = () => createLinebeatBench().then((bench) => {
      setTimeout(() => {
        const repetitions = Number(params.get('repetitions') || 9);
        const iterations = Number(params.get('iterations') || 200);
        const ms = bench._LinebeatBenchWorstFrame(repetitions, iterations);
        const frame = bench.HEAPU8.subarray(bench._LinebeatBenchFrame());
        const rgba = new Uint8ClampedArray(640 * 480 * 4);
        for (let i = 0; i < 640 * 480; i++) {
          rgba[4 * i] = frame[4 * i + 2];
          rgba[4 * i + 1] = frame[4 * i + 1];
          rgba[4 * i + 2] = frame[4 * i];
          rgba[4 * i + 3] = 255;
        }
        screen2d.putImageData(new ImageData(rgba, 640, 480), 0, 0);
        state.bench = {worstFrameMs: ms, repetitions, iterations};
        showMessage(`worst frame: ${ms.toFixed(3)} ms (median of ${repetitions} × ${iterations})`);
        state.phase = 'ended';
      }, 50);
    });
    document.body.appendChild(script);
  }

  if (!avOffsetValid) {
    showMessage(`av-offset: '${avOffsetText}' is not a whole number of milliseconds from ` +
                `-${kMostAvOffsetMs} to ${kMostAvOffsetMs}; the effects show when heard`);
  }
  if (params.get('check') === 'events') {
    startCheck();
  } else if (params.has('bench')) {
    startBench();
  } else {
    state.phase = 'ready';
  }
})();
