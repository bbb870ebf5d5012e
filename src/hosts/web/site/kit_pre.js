// Stand-ins for what an AudioWorkletGlobalScope lacks and the emscripten glue touches:
// a clock, a random source (the decoder seeds a generator it never uses for this song,
// since dither is off) and a URL type. On a page or under node they are left alone.
if (typeof globalThis.performance === 'undefined') {
  globalThis.performance = { now: () => (typeof currentTime === 'number' ? currentTime * 1000 : 0) };
}
if (typeof globalThis.crypto === 'undefined') {
  let seed = 0x9e3779b9;
  globalThis.crypto = {
    getRandomValues(array) {
      for (let i = 0; i < array.length; i++) {
        seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
        array[i] = seed >>> 24;
      }
      return array;
    },
  };
}
if (typeof globalThis.URL === 'undefined') {
  globalThis.URL = class {
    constructor(href) { this.href = String(href); }
    toString() { return this.href; }
  };
}
