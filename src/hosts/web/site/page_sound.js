// The sound card: an audio context at the browser's rate and the kit's worklet in it
// (kit_processor.js), which decodes the song and plays it through the card's output stage;
// without sound, the same decoder on the page itself, silently, so that the show goes on
// in time with the song.
'use strict';

// The script's own names stay in this block; what the others use goes into `parts`.
{
  const parts = window.kakkaPageParts;
  const { status, log } = parts;
  const KIT_WASM = parts.siteFile('kit_processor.wasm');
  const KIT_SCRIPT = parts.siteFile('kit_processor.js');
  // How long the sound may take to start (the worklet loaded and playing, the context
  // running) before the show goes on without it.
  const SOUND_START_LIMIT_MS = 8000;
  // The fade that ends the sound.
  const FADE_SECONDS = 0.005;
  // An output timestamp whose context time has not moved for this long, while the context
  // runs, is not one to go by.
  const STALE_STAMP_MS = 500;

  function within(promise, deadline, what) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(what)),
                               Math.max(0, deadline - performance.now()));
      promise.then((value) => { clearTimeout(timer); resolve(value); },
                   (error) => { clearTimeout(timer); reject(error); });
    });
  }
  // Runs `action` once the context has rendered past `time` on its own clock and the
  // output has played that far, so that a fade scheduled up to `time` is heard whole
  // however late a busy machine renders; a context no longer running, or a wait of
  // limitMs, runs it at once. Returns a cancel function.
  function afterRendered(context, time, action, limitMs = 1000) {
    const until = time + (context.baseLatency || 0) + (context.outputLatency || 0);
    const given = performance.now() + limitMs;
    let timer = null;
    const look = () => {
      if (context.state !== 'running' || context.currentTime >= until ||
          performance.now() > given) {
        timer = null;
        action();
      } else {
        timer = setTimeout(look, 10);
      }
    };
    look();
    return () => { clearTimeout(timer); timer = null; };
  }
  function untilRunning(context) {
    return new Promise((resolve) => {
      if (context.state === 'running') { resolve(); return; }
      context.addEventListener('statechange', () => { if (context.state === 'running') resolve(); });
    });
  }

  const kakkaAudio = {
    context: null,
    node: null,
    gain: null,
    refused: null,
    firstContextFrame: null,
    firstStreamFrame: 0,  // the stream frame heard at firstContextFrame
    skipped: null,  // resolves the skip under way when the worklet has done it
    cardRate: 0,  // stream frames a second; the context runs at its own rate
    kitWasm: null,
    kitWasmArrived: null,
    kitWasmProblem: null,
    stamp: { contextTime: -1, seen: 0 },
    // Whether this browser can run the card at all (load_driver's probe).
    available() {
      return typeof AudioWorkletNode === 'function' && typeof AudioContext === 'function' &&
        this.refused === null;
    },
    // Inside the viewer's gesture, once a card is chosen: the context at the browser's own
    // rate (the worklet plays the card through its output stage at that rate), resumed at
    // once.
    open(key) {
      if (this.context || this.refused !== null || typeof AudioContext !== 'function') return;
      const rate = Module._kakka_web_card_rate ? Module._kakka_web_card_rate(key.charCodeAt(0)) : 0;
      if (!rate) return;
      try {
        this.context = new AudioContext({ latencyHint: 'interactive' });
        this.resume();
      } catch (error) {
        this.refused = error;
        parts.say('Sound device does not respond: the browser refused to make an audio context (' +
            error.message + ').');
      }
    },
    // Starts the worklet in `format` ({rate, bits, channels}) and has it load the song:
    // resolves to {code, header}, the kit's module-load code and (when it is 0) the
    // ModuleHeader's bytes, once the sound plays. When the sound cannot start within
    // SOUND_START_LIMIT_MS the page says why, and the song is loaded by the same decoder
    // on the page itself, to go on silently ({silent: true}); code -1 when there is no
    // decoder to load it at all.
    async load(song, format) {
      const deadline = performance.now() + SOUND_START_LIMIT_MS;
      const { rate, bits, channels, card } = format;
      status.sound = 'starting';
      this.cardRate = rate;
      try {
        await within(this.kitWasmArrived, deadline, KIT_WASM + ' did not arrive in time');
        if (this.kitWasmProblem) throw new Error(this.kitWasmProblem);
        if (!this.context) this.context = new AudioContext({ latencyHint: 'interactive' });
        this.firstContextFrame = null;
        this.firstStreamFrame = 0;
        const context = this.context;
        this.resume();
        await within(context.audioWorklet.addModule(KIT_SCRIPT).catch(async (error) => {
          throw new Error('the sound worklet ' + KIT_SCRIPT + ' did not load: ' +
                          await parts.describeFile(KIT_SCRIPT) + ' (' + error.message + ')');
        }), deadline, 'the sound worklet ' + KIT_SCRIPT + ' did not load in time');
        const node = new AudioWorkletNode(context, 'kakka-kit', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels],
          processorOptions: { wasmBinary: this.kitWasm, rate, bits, channels, card,
                              clean: parts.dom.clean.checked,
                              held: parts.controls.startScene() > 1 } });
        this.node = node;
        const loaded = new Promise((resolve, reject) => {
          node.onprocessorerror = () => reject(new Error(
            'the sound worklet could not start its decoder (' + KIT_WASM + ' damaged?)'));
          node.port.onmessage = (event) => {
            const message = event.data;
            if (message.type === 'loaded') resolve(message);
            else if (message.type === 'started') {
              this.firstContextFrame = message.contextFrame;
              this.firstStreamFrame = message.streamFrame || 0;
            } else if (message.type === 'skipped' && this.skipped) {
              this.skipped();
              this.skipped = null;
            }
            else if (message.type === 'mark') this.mark(message.frame, message.order);
          };
        });
        // Through a gain of 1 (the samples as they are), which stop() fades out.
        this.gain = new GainNode(context);
        node.connect(this.gain).connect(context.destination);
        node.port.postMessage({ type: 'load', module: song.buffer.slice(0) });
        const answer = await within(loaded, deadline, 'the sound worklet did not start in time');
        // A song that the kit refuses is the program's to report, with the sound as it is.
        if (answer.code !== 0) {
          this.stop();
          status.sound = 'none';
          return { code: answer.code, header: null };
        }
        if (context.state !== 'running') {
          parts.viewer.soundWaiting = true;
          parts.updateHint();
          await within(untilRunning(context), deadline, 'the browser kept the sound suspended');
        }
        status.sound = 'playing';
        return { code: 0, header: answer.header };
      } catch (error) {
        this.stop();
        status.sound = 'silent';
        parts.say('No sound: ' + error.message + '. The show goes on silently.');
        return await this.loadHere(song, format);
      } finally {
        parts.viewer.soundWaiting = false;
        parts.updateHint();
      }
    },
    // Without sound: the kit's decoder (the worklet's script and wasm) on the page itself,
    // the song rendered and dropped up to the frame that the page's clock has reached, its
    // order marks going to the program as the worklet's would.
    silent: null,
    async loadHere(song, format) {
      try {
        await this.kitWasmArrived;
        if (!this.kitWasm) throw new Error(this.kitWasmProblem || KIT_WASM + ' is missing');
        if (typeof createKitStreamModule !== 'function') {
          await new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = KIT_SCRIPT;
            script.onload = resolve;
            script.onerror = () => reject(new Error(KIT_SCRIPT + ' did not load'));
            document.head.appendChild(script);
          });
        }
        // Compiled asynchronously, since a page may not compile a large module at once; the
        // glue (built for the worklet, which compiles at once) takes each export as it
        // starts, so it is given stand-ins that call the export once it is there.
        const kit = await new Promise((resolve, reject) => {
          let exports = null;
          const module = {
            print() {}, printErr() {},
            instantiateWasm(imports, receive) {
              WebAssembly.instantiate(kakkaAudio.kitWasm, imports).then((result) => {
                exports = result.instance.exports;
                receive(result.instance);
              }, (error) => reject(new Error(KIT_WASM + ' is damaged (' + error.message + ')')));
              return new Proxy({}, { get: (_, name) => (...args) => exports[name](...args) });
            },
            onRuntimeInitialized() { resolve(module); },
          };
          createKitStreamModule(module);
        });
        const bytes = new Uint8Array(song);
        const HEADER_BYTES = 192;  // kModuleHeaderBytes
        const at = kit._malloc(bytes.length + HEADER_BYTES);
        kit.HEAPU8.set(bytes, at);
        // (The output stage's rate is no matter: nothing is heard.)
        const code = kit._kit_stream_load(at, bytes.length, format.rate, format.bits,
                                          format.channels, format.card, format.rate, 0,
                                          at + bytes.length);
        const header = kit.HEAPU8.slice(at + bytes.length, at + bytes.length + HEADER_BYTES);
        kit._free(at);
        this.silent = { kit, rate: format.rate, since: null, frames: 0 };
        return { code, header: code === 0 ? header : null, silent: true };
      } catch (error) {
        parts.say('No decoder for the song: ' + error.message + '.');
        return { code: -1, header: null };
      }
    },
    // The silent song's frame heard now, rendered that far.
    silentHeard() {
      const silent = this.silent;
      if (silent.since === null) return 0;
      const heard = Math.floor((parts.showClock.now() - silent.since) / 1000 * silent.rate);
      while (silent.frames < heard) {
        const frames = Math.min(heard - silent.frames, 4096);
        silent.kit._kit_stream_render(frames);
        silent.frames += frames;
      }
      const count = silent.kit._kit_stream_take_marks();
      for (let i = 0; i < count; i++) {
        Module._kakka_web_kit_mark(silent.kit._kit_stream_mark_frame(i),
                                   silent.kit._kit_stream_mark_order(i));
      }
      return heard;
    },
    // The context time of the sound leaving the output now. The output timestamp's context
    // time where it moves on; its performance time only to carry that to now, and only
    // where it is behind now by less than a render's time (some engines run it at another
    // rate). Without a timestamp, or with one that stands still while the context runs,
    // the context's time less its output latency.
    heardContextTime() {
      const context = this.context;
      const now = performance.now();
      if (typeof context.getOutputTimestamp === 'function') {
        const stamp = context.getOutputTimestamp();
        if (stamp.contextTime !== this.stamp.contextTime) {
          this.stamp = { contextTime: stamp.contextTime, seen: now };
        }
        if (context.state !== 'running' || now - this.stamp.seen < STALE_STAMP_MS) {
          const behind = now - stamp.performanceTime;
          return Math.max(0, stamp.contextTime + (behind >= 0 && behind < 50 ? behind / 1000 : 0));
        }
      }
      return Math.max(0, context.currentTime - (context.outputLatency || context.baseLatency || 0));
    },
    mark(frame, order) {
      Module._kakka_web_kit_mark(frame, order);
      log.marks.push([frame, order]);
      // When this frame will leave the output, on the page's clock.
      if (this.context && this.firstContextFrame !== null) {
        const at = this.firstContextFrame / this.context.sampleRate +
          (frame - this.firstStreamFrame) / this.cardRate;
        log.heard.push([performance.now() + (at - this.heardContextTime()) * 1000, order]);
      }
    },
    resume() {
      if (parts.showClock.paused) return;  // the viewer's pause holds it
      if (this.context && this.context.state === 'suspended') this.context.resume().catch(() => {});
    },
    // The viewer's pause: the sound fades out over FADE_SECONDS, as at its end, and the
    // context stops, holding the worklet where it is; going on, the song resumes from the
    // same sample, fading in.
    pause() {
      const { context, gain } = this;
      if (!context || !gain || context.state !== 'running') return;
      const now = context.currentTime;
      gain.gain.cancelScheduledValues(now);
      gain.gain.setValueAtTime(1, now);
      gain.gain.linearRampToValueAtTime(0, now + FADE_SECONDS);
      this.pausing = afterRendered(context, now + FADE_SECONDS + 0.02, () => {
        this.pausing = null;
        if (parts.showClock.paused && this.context === context) context.suspend().catch(() => {});
      });
    },
    unpause() {
      const { context, gain } = this;
      if (!context || !gain) return;
      if (this.pausing) this.pausing();
      this.pausing = null;
      // Set while the context stands still, so that its first sound fades in.
      const now = context.currentTime;
      gain.gain.cancelScheduledValues(now);
      gain.gain.setValueAtTime(0, now);
      gain.gain.linearRampToValueAtTime(1, now + FADE_SECONDS);
      this.resume();
    },
    post(message) {
      if (this.node) this.node.port.postMessage(message);
      const silent = this.silent;
      if (!silent) return;
      if (message.type === 'start-music') {
        silent.kit._kit_stream_start_music();
        if (silent.since === null) silent.since = parts.showClock.now();
      } else if (message.type === 'jump') {
        silent.kit._kit_stream_jump_to_order(message.order);
      }
    },
    frameHeard() {
      if (this.silent) return this.silentHeard();
      if (!this.context || this.firstContextFrame === null) return this.firstStreamFrame;
      // In stream frames, the card's.
      return this.firstStreamFrame +
        (this.heardContextTime() * this.context.sampleRate - this.firstContextFrame) *
        this.cardRate / this.context.sampleRate;
    },
    // A show started at a later scene, before the hand-over: the song rendered unheard up to
    // stream frame `now` and decoded up to `ahead`, its marks passed on; resolves then.
    skip(now, ahead) {
      const silent = this.silent;
      if (silent) {
        this.silentRender(now, ahead);
        return Promise.resolve();
      }
      if (!this.node) return Promise.resolve();
      return new Promise((resolve) => {
        this.skipped = resolve;
        this.node.port.postMessage({ type: 'skip', now, ahead });
      });
    },
    // The hand-over: the song heard from stream frame `frame` on.
    playFrom(frame) {
      this.firstStreamFrame = frame;
      const silent = this.silent;
      if (silent) {
        this.silentRender(frame, frame);
        silent.since = performance.now() - frame / silent.rate * 1000;
        return;
      }
      if (this.node) this.node.port.postMessage({ type: 'play', frame });
    },
    silentRender(now, ahead) {
      const kit = this.silent.kit;
      kit._kit_stream_skip(now, ahead);
      this.silent.frames = Math.max(this.silent.frames, now);
      const count = kit._kit_stream_take_marks();
      for (let i = 0; i < count; i++) {
        Module._kakka_web_kit_mark(kit._kit_stream_mark_frame(i), kit._kit_stream_mark_order(i));
      }
    },
    // The sound ends with a fade of FADE_SECONDS wherever it stops (the show's end, the page
    // gone for good), as the native window's does, so that it does not end in a click; the
    // context closes after it.
    stop() {
      const { context, gain } = this;
      if (context && gain && context.state === 'running') {
        const now = context.currentTime;
        gain.gain.setValueAtTime(1, now);
        gain.gain.linearRampToValueAtTime(0, now + FADE_SECONDS);
        afterRendered(context, now + FADE_SECONDS + 0.02, () => context.close().catch(() => {}));
      } else if (context) {
        context.close().catch(() => {});
      }
      this.context = null;
      this.node = null;
      this.gain = null;
      this.silent = null;
      this.firstStreamFrame = 0;
      if (this.skipped) this.skipped();
      this.skipped = null;
    },
  };
  // A page that goes for good (closed, or left for another page without being kept for
  // the way back) fades its sound out; one kept for the way back is the browser's to hold.
  addEventListener('pagehide', (event) => { if (!event.persisted) kakkaAudio.stop(); });

  // The sound worklet's wasm, needed only once a card is chosen: it comes while the menu
  // shows. A problem with it leaves the show without sound.
  kakkaAudio.kitWasmArrived = fetch(KIT_WASM).then(async (response) => {
    if (!response.ok) {
      kakkaAudio.kitWasmProblem = KIT_WASM + ' did not load: the server answered ' +
        response.status;
      return;
    }
    kakkaAudio.kitWasm = await response.arrayBuffer();
  }, (error) => { kakkaAudio.kitWasmProblem = KIT_WASM + ' did not load (' + error.message + ')'; });

  parts.audio = kakkaAudio;
}
