// The page of the demo: loads the driver files and the song into the program's files,
// draws its screen on the canvas, hands it the keys, runs its sound card as an
// AudioWorklet (kit_processor.js) and keeps the status object window.kakkademo.
//
// Query parameters: fps=N (frames per second of the emulated machine; 70 by default,
// 0 unpaced).
'use strict';

(function () {
  const FILES = ['GUS.MSE', 'SB1X.MSE', 'SB2X.MSE', 'SBPRO.MSE', 'SB16.MSE', 'kakka.gdm'];
  const query = new URLSearchParams(location.search);
  const framesPerSecond = query.has('fps') ? query.get('fps') : '70';

  // The status, readable by anyone, written only here.
  const status = { state: 'loading', scene: 0, frame: 0, order: 0 };
  // Times (performance.now()) for tests and measurements: when each scene began, when each
  // frame was shown, and when each order mark of the worklet leaves the output.
  const log = { scenes: [], frames: [], marks: [], heard: [] };
  window.kakkademo = Object.freeze({
    get state() { return status.state; },
    get scene() { return status.scene; },
    get frame() { return status.frame; },
    get order() { return status.order; },
    log() { return JSON.parse(JSON.stringify(log)); },
  });

  const canvas = document.getElementById('canvas');
  const context2d = canvas.getContext('2d', { alpha: false });
  let picture = null;
  const rgba = new Uint32Array(256);

  function setMode(width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      picture = null;
    }
  }

  const kakkaPage = {
    showGraphics(memory, palette) {
      setMode(320, 200);
      if (picture === null) picture = context2d.createImageData(320, 200);
      const heap = Module.HEAPU8;
      // 6-bit components widened as round(v * 255 / 63); little-endian RGBA words.
      for (let i = 0; i < 256; i++) {
        const r = Math.round(heap[palette + 3 * i] * 255 / 63);
        const g = Math.round(heap[palette + 3 * i + 1] * 255 / 63);
        const b = Math.round(heap[palette + 3 * i + 2] * 255 / 63);
        rgba[i] = 0xff000000 | (b << 16) | (g << 8) | r;
      }
      const pixels = new Uint32Array(picture.data.buffer);
      const indices = heap.subarray(memory, memory + 64000);
      for (let i = 0; i < 64000; i++) pixels[i] = rgba[indices[i]];
      context2d.putImageData(picture, 0, 0);
    },
    // The 80 x 25 text screen in 8 x 16 cells, light grey on black.
    showText(rows) {
      setMode(640, 400);
      context2d.fillStyle = '#000';
      context2d.fillRect(0, 0, 640, 400);
      context2d.fillStyle = '#aaa';
      context2d.font = '16px monospace';
      context2d.textBaseline = 'top';
      const lines = rows.split('\n');
      for (let row = 0; row < 25; row++) {
        const line = lines[row] || '';
        let column = 0;
        for (const character of line) {
          if (character !== ' ') context2d.fillText(character, column * 8, row * 16, 8);
          column++;
        }
      }
    },
    takeKey() { return keys.length ? keys.shift() : -1; },
    setStatus(field, value) {
      status[field] = value;
      const now = performance.now();
      if (field === 'scene') log.scenes.push([now, value]);
      else if (field === 'frame') log.frames.push(now);
      else if (field === 'state') document.body.dataset.state = value;
    },
    yieldUntil(due) {
      return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          if (performance.now() >= due) { channel.port1.close(); resolve(); }
          else channel.port2.postMessage(0);
        };
        channel.port2.postMessage(0);
      });
    },
  };

  // The keys for the menu: the character of each key press (a key without one gives 0).
  const keys = [];
  function toggleFullscreen() {
    const screen = document.getElementById('screen');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screen.requestFullscreen) screen.requestFullscreen().catch(() => {});
  }
  document.addEventListener('keydown', (event) => {
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key.length === 1) {
      const code = event.key.charCodeAt(0);
      keys.push(code < 256 ? code : 0);
    } else if (event.key === 'Enter') {
      keys.push(13);
    } else {
      return;
    }
    kakkaAudio.resume();
  });
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  canvas.addEventListener('click', () => kakkaAudio.resume());

  // The card: an audio context at the card's rate and the kit's worklet in it.
  const kakkaAudio = {
    context: null,
    node: null,
    firstContextFrame: null,
    kitWasm: null,
    available() {
      return typeof AudioWorkletNode === 'function' && location.protocol.startsWith('http');
    },
    async start(song, rate, bits, channels) {
      try {
        const context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
        this.context = context;
        await context.audioWorklet.addModule('kit_processor.js');
        const node = new AudioWorkletNode(context, 'kakka-kit', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels],
          processorOptions: { wasmBinary: this.kitWasm, module: song.buffer, rate, bits, channels } });
        this.node = node;
        const opened = new Promise((resolve) => {
          node.port.onmessage = (event) => {
            const message = event.data;
            if (message.type === 'opened') resolve(message.code);
            else if (message.type === 'started') this.firstContextFrame = message.contextFrame;
            else if (message.type === 'mark') this.mark(message.frame, message.order);
          };
        });
        node.connect(context.destination);
        this.resume();
        const code = await opened;
        if (code !== 0) console.error('the audio worklet refused the song, code ' + code);
        return code;
      } catch (error) {
        console.error('the sound card could not start: ' + error);
        return -1;
      }
    },
    mark(frame, order) {
      Module._kakka_web_kit_mark(frame, order);
      log.marks.push([frame, order]);
      // When this frame will leave the output, on the page's clock.
      if (this.context && this.firstContextFrame !== null) {
        const stamp = this.context.getOutputTimestamp();
        const at = (this.firstContextFrame + frame) / this.context.sampleRate;
        log.heard.push([stamp.performanceTime + (at - stamp.contextTime) * 1000, order]);
      }
    },
    resume() {
      if (this.context && this.context.state === 'suspended') this.context.resume();
    },
    post(message) { if (this.node) this.node.port.postMessage(message); },
    frameHeard() {
      if (!this.context || this.firstContextFrame === null) return 0;
      const stamp = this.context.getOutputTimestamp();
      return stamp.contextTime * this.context.sampleRate - this.firstContextFrame;
    },
    stop() {
      if (this.context) this.context.close();
      this.context = null;
      this.node = null;
    },
  };

  function fetchBytes(name) {
    return fetch(name).then((response) => {
      if (!response.ok) throw new Error(name + ': ' + response.status);
      return response.arrayBuffer();
    });
  }

  window.Module = {
    arguments: [framesPerSecond],
    kakkaPage,
    kakkaAudio,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [() => {
      Module.addRunDependency('kakka-files');
      Promise.all([...FILES.map(fetchBytes), fetchBytes('kit_processor.wasm')])
        .then((contents) => {
          FILES.forEach((name, i) => Module.FS.writeFile(name, new Uint8Array(contents[i])));
          kakkaAudio.kitWasm = contents[FILES.length];
          Module.removeRunDependency('kakka-files');
        })
        .catch((error) => console.error('loading the demo failed: ' + error));
    }],
    onAbort: (what) => console.error('the demo stopped: ' + what),
  };
  canvas.focus();
})();
