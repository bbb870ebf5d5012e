// The kit's output device in the browser: an AudioWorkletProcessor that loads the song
// for the program (its module-load code and ModuleHeader) and renders the song stream
// (kit_stream_module.cpp, compiled into this same file) through the card's output stage
// at the context's own rate, one render quantum at a time, and tells the page where each
// order begins. Silent until a song is loaded.
//
// processorOptions: wasmBinary (ArrayBuffer of kit_processor.wasm), rate, bits, channels
// (the card's format), card (the card's number in the output stage's list: 0 SB 1.0, 1 SB
// 2.0, 2 SB Pro, 3 SB 16, 4 GUS), clean (the clean sound instead of the card's stage),
// module (optional: ArrayBuffer of the song file, loaded at once), startMusic (start the
// song with the first frame), hashAt (optional: a context frame count at which to post
// the hashes so far) and cardHashAt (optional: the stream frame count that the card
// bytes' hash covers then).
//
// held (optional: the sound held back, nothing rendered, until 'play').
//
// Messages in: {type: 'load', module} (ArrayBuffer of the song file), {type:
// 'start-music'}, {type: 'jump', order}, {type: 'clean', on}; while held, {type: 'skip',
// now, ahead} (the stream handed out unheard up to stream frame `now`, decoded up to
// `ahead`, answered by the marks so far and {type: 'skipped'}) and {type: 'play', frame}
// (the stream handed out unheard up to `frame`, then heard from there).
// Messages out: {type: 'loaded', code, header} for each song loaded (the module-load code
// and, when it is 0, the ModuleHeader's bytes); {type: 'started', contextFrame}: the
// context frame of the stage's frame 0, which is stream frame 0, the first after the song
// was loaded (stream frame f leaves at context frame contextFrame + f * sampleRate /
// rate; after a skip, stream frame streamFrame at contextFrame); {type: 'mark', frame, order} for each order change, frame in stream frames;
// {type: 'hash', frames, hash, stageHash}: the card bytes' hash and the hash of the float
// samples played.
// On a page (the decoder without sound) this script brings the glue alone.
if (typeof AudioWorkletProcessor === 'function') {
  class KitProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const settings = options.processorOptions;
      this.channels = settings.channels;
      this.hashAt = settings.hashAt || 0;
      this.framesOut = 0;
      this.started = false;
      // Compiled synchronously (the glue is built so), which the audio thread allows.
      this.kit = { wasmBinary: settings.wasmBinary, print: () => {}, printErr: () => {} };
      createKitStreamModule(this.kit);
      this.settings = settings;
      this.code = -1;  // no song yet
      this.held = !!settings.held;
      if (settings.module) this.load(settings.module, settings.startMusic);
      this.port.onmessage = (event) => {
        const message = event.data;
        if (message.type === 'load') this.load(message.module, false);
        else if (message.type === 'start-music') this.kit._kit_stream_start_music();
        else if (message.type === 'jump') this.kit._kit_stream_jump_to_order(message.order);
        else if (message.type === 'clean') this.kit._kit_stream_set_clean(message.on ? 1 : 0);
        else if (message.type === 'skip') {
          this.kit._kit_stream_skip(message.now, message.ahead);
          this.postMarks();
          this.port.postMessage({ type: 'skipped' });
        } else if (message.type === 'play') {
          this.kit._kit_stream_skip(message.frame, message.frame);
          this.postMarks();
          this.held = false;
        }
      };
    }

    // The song's stream starts afresh with the next render quantum.
    load(module, startMusic) {
      const settings = this.settings;
      const song = new Uint8Array(module);
      const HEADER_BYTES = 192;  // kModuleHeaderBytes
      const at = this.kit._malloc(song.length + HEADER_BYTES);
      this.kit.HEAPU8.set(song, at);
      const header = at + song.length;
      // sampleRate: the context's, in the worklet's global scope.
      this.code = this.kit._kit_stream_load(at, song.length, settings.rate, settings.bits,
                                            settings.channels,
                                            settings.card !== undefined ? settings.card : 3,
                                            sampleRate, settings.clean ? 1 : 0, header);
      const headerBytes = this.kit.HEAPU8.slice(header, header + HEADER_BYTES);
      this.kit._free(at);
      this.framesOut = 0;
      this.started = false;
      if (this.code === 0 && settings.cardHashAt) {
        this.kit._kit_stream_keep_card_hash_at(settings.cardHashAt);
      }
      if (this.code === 0 && startMusic) this.kit._kit_stream_start_music();
      this.port.postMessage({ type: 'loaded', code: this.code,
                              header: this.code === 0 ? headerBytes : null });
    }

    renderInto(output, offset, frames) {
      const at = this.kit._kit_stream_render(frames) >> 2;
      const samples = this.kit.HEAPF32;
      for (let channel = 0; channel < output.length; channel++) {
        const source = Math.min(channel, this.channels - 1) * frames;
        output[channel].set(samples.subarray(at + source, at + source + frames), offset);
      }
      this.framesOut += frames;
      if (this.framesOut === this.hashAt) {
        this.port.postMessage({ type: 'hash', frames: this.framesOut,
                                hash: this.kit.UTF8ToString(this.kit._kit_stream_card_hash()),
                                stageHash: this.kit.UTF8ToString(this.kit._kit_stream_stage_hash()) });
      }
    }

    postMarks() {
      const count = this.kit._kit_stream_take_marks();
      for (let i = 0; i < count; i++) {
        this.port.postMessage({ type: 'mark', frame: this.kit._kit_stream_mark_frame(i),
                                order: this.kit._kit_stream_mark_order(i) });
      }
    }

    process(inputs, outputs) {
      if (this.code !== 0 || this.held) return true;
      const output = outputs[0];
      const frames = output[0].length;
      if (!this.started) {
        this.started = true;
        this.port.postMessage({ type: 'started', contextFrame: currentFrame,
                                streamFrame: this.kit._kit_stream_frames_out() });
      }
      // A hash point inside this quantum splits it, so the hash covers exactly hashAt frames.
      const split = this.hashAt > this.framesOut && this.hashAt < this.framesOut + frames
        ? this.hashAt - this.framesOut : frames;
      this.renderInto(output, 0, split);
      if (split < frames) this.renderInto(output, split, frames - split);
      this.postMarks();
      return true;
    }
  }

  registerProcessor('kakka-kit', KitProcessor);
}
