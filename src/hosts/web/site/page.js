// The page of the demo: loads the driver files and the song into the program's files,
// draws its screen on the canvas, hands it the keys, runs its sound card as an
// AudioWorklet (kit_processor.js) and keeps the status object window.kakkademo.
//
// Query parameters: fps=N (frames per second of the emulated machine; 70 by default,
// 0 unpaced); gentle=1 (the gentle picture from the start, as the checkbox gives it);
// record=N (for tests: the page keeps every picture that the canvas shows during scene N,
// its time and its colours counted on the canvas, and every scanout of the gentle picture,
// in kakkademo.log()).
'use strict';

(function () {
  const FILES = ['GUS.MSE', 'SB1X.MSE', 'SB2X.MSE', 'SBPRO.MSE', 'SB16.MSE', 'kakka.gdm'];
  // The site's files are named by their content; index.html maps each plain name to its
  // file (a page without the map loads the plain names).
  const siteMap = document.getElementById('kakka-files');
  const SITE_FILES = siteMap ? JSON.parse(siteMap.textContent) : {};
  const siteFile = (name) => SITE_FILES[name] || name;
  const query = new URLSearchParams(location.search);
  const framesPerSecond = query.has('fps') ? query.get('fps') : '70';
  const recordScene = query.has('record') ? Number(query.get('record')) : null;

  // The status, readable by anyone, written only here.
  const status = { state: 'loading', scene: 0, frame: 0, order: 0, exitCode: null };
  // Times (performance.now()) for tests and measurements: when each scene began, when each
  // frame was shown, and when each order mark of the worklet leaves the output; with
  // record=N the pictures and the gentle scanouts.
  const log = { scenes: [], frames: [], marks: [], heard: [], pictures: [], scanouts: [] };
  window.kakkademo = Object.freeze({
    get state() { return status.state; },
    get scene() { return status.scene; },
    get frame() { return status.frame; },
    get order() { return status.order; },
    get exitCode() { return status.exitCode; },
    log() { return JSON.parse(JSON.stringify(log)); },
  });

  const canvas = document.getElementById('canvas');
  const context2d =
    canvas.getContext('2d', { alpha: false, willReadFrequently: recordScene !== null });
  let picture = null;
  const rgba = new Uint32Array(256);

  // The gentle picture: the checkbox, ticked from the start by gentle=1, switchable at any
  // time; the address follows it, so that a reload keeps the choice.
  const gentle = document.getElementById('gentle');
  gentle.checked = query.get('gentle') === '1';
  gentle.addEventListener('change', () => {
    const address = new URL(location.href);
    if (gentle.checked) address.searchParams.set('gentle', '1');
    else address.searchParams.delete('gentle');
    history.replaceState(null, '', address);
    canvas.focus();
  });

  function hex(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i++) {
      text += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    }
    return text;
  }
  // Each animation frame shows the canvas as it is then; with record=N, the pictures of
  // scene N are counted there: [time, [[0xRRGGBB, pixels], ...]].
  function recordPictures() {
    if (status.state === 'ended') return;
    if (status.state === 'show' && status.scene === recordScene && canvas.width === 320) {
      const data = context2d.getImageData(0, 0, canvas.width, canvas.height).data;
      const counts = new Map();
      for (let i = 0; i < data.length; i += 4) {
        const rgb = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        counts.set(rgb, (counts.get(rgb) || 0) + 1);
      }
      log.pictures.push([performance.now(), [...counts.entries()]]);
    }
    requestAnimationFrame(recordPictures);
  }
  if (recordScene !== null) requestAnimationFrame(recordPictures);
  let lastRequested = null;
  let lastShown = null;

  const kakkaPage = {
    // A picture of colour indices with its 8-bit colours (3 bytes each); the canvas takes
    // its size and the page shows it at 4:3.
    showPicture(width, height, indices, colours, count) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        picture = null;
      }
      if (picture === null) picture = context2d.createImageData(width, height);
      const heap = Module.HEAPU8;
      // Little-endian RGBA words.
      for (let i = 0; i < count; i++) {
        const at = colours + 3 * i;
        rgba[i] = 0xff000000 | (heap[at + 2] << 16) | (heap[at + 1] << 8) | heap[at];
      }
      const pixels = new Uint32Array(picture.data.buffer);
      const source = heap.subarray(indices, indices + width * height);
      for (let i = 0; i < pixels.length; i++) pixels[i] = rgba[source[i]];
      context2d.putImageData(picture, 0, 0);
    },
    gentleWanted() { return gentle.checked; },
    recording() { return recordScene !== null; },
    // [page time, seconds, began, palette asked for (768 6-bit bytes), colours drawn
    // (768 bytes)], the two in hex, each null when it is the one before.
    recordScanout(seconds, began, requested, shown) {
      const heap = Module.HEAPU8;
      const asked = hex(heap.subarray(requested, requested + 768));
      const drawn = hex(heap.subarray(shown, shown + 768));
      log.scanouts.push([performance.now(), seconds, began,
                         asked === lastRequested ? null : asked,
                         drawn === lastShown ? null : drawn]);
      lastRequested = asked;
      lastShown = drawn;
    },
    takeKey() { return keys.length ? keys.shift() : -1; },
    setStatus(field, value) {
      status[field] = value;
      const now = performance.now();
      if (field === 'scene') log.scenes.push([now, value]);
      else if (field === 'frame') log.frames.push(now);
      else if (field === 'state') {
        document.body.dataset.state = value;
        if (value === 'ended') {
          document.getElementById('hint').textContent = 'The demo has ended (exit code ' +
            status.exitCode + '). Reload the page to run it again.';
        }
      }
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
    processorScript: siteFile('kit_processor.js'),
    available() {
      return typeof AudioWorkletNode === 'function' && location.protocol.startsWith('http');
    },
    // Opens the card in `format` ({rate, bits, channels}) with the kit's worklet and has it
    // load the song: resolves with {code, header}, the worklet's module-load code and the
    // ModuleHeader's bytes, or code -1 when the context could not start.
    async load(song, format) {
      try {
        const context = new AudioContext({ sampleRate: format.rate, latencyHint: 'interactive' });
        this.context = context;
        this.firstContextFrame = null;
        await context.audioWorklet.addModule(this.processorScript);
        const node = new AudioWorkletNode(context, 'kakka-kit', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [format.channels],
          processorOptions: Object.assign({ wasmBinary: this.kitWasm }, format) });
        this.node = node;
        const loaded = new Promise((resolve) => {
          node.port.onmessage = (event) => {
            const message = event.data;
            if (message.type === 'loaded') resolve(message);
            else if (message.type === 'started') this.firstContextFrame = message.contextFrame;
            else if (message.type === 'mark') this.mark(message.frame, message.order);
          };
        });
        node.connect(context.destination);
        this.resume();
        node.port.postMessage({ type: 'load', module: song.buffer }, [song.buffer]);
        return await loaded;
      } catch (error) {
        console.error('the sound card could not start: ' + error);
        this.stop();
        return { code: -1, header: null };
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

  // A file that the server does not have is left out: the program finds it missing and
  // says so on its screen, as on the PC.
  function fetchBytes(name, optional) {
    return fetch(name).then((response) => {
      if (optional && response.status === 404) return null;
      if (!response.ok) throw new Error(name + ': ' + response.status);
      return response.arrayBuffer();
    });
  }

  window.Module = {
    arguments: [framesPerSecond],
    kakkaPage,
    kakkaAudio,
    locateFile: (path) => siteFile(path),
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [() => {
      Module.addRunDependency('kakka-files');
      const files = FILES.map((name) => fetchBytes(siteFile(name), true));
      Promise.all([...files, fetchBytes(siteFile('kit_processor.wasm'))])
        .then((contents) => {
          FILES.forEach((name, i) => {
            if (contents[i] !== null) Module.FS.writeFile(name, new Uint8Array(contents[i]));
          });
          kakkaAudio.kitWasm = contents[FILES.length];
          Module.removeRunDependency('kakka-files');
        })
        .catch((error) => console.error('loading the demo failed: ' + error));
    }],
    onAbort: (what) => console.error('the demo stopped: ' + what),
  };
  canvas.focus();

  // Offline after the first visit: the service worker keeps the site (service_worker.js).
  if ('serviceWorker' in navigator && location.protocol.startsWith('http')) {
    navigator.serviceWorker.register('service-worker.js', { updateViaCache: 'none' })
      .catch((error) => console.warn('the site cannot be kept for offline use: ' + error));
  }
})();
