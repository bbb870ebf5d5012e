// The page of the demo: loads the driver files and the song into the program's files,
// draws its screen on the canvas at the largest sharp size that fits, hands it the keys,
// the taps on its menu lines and the card buttons, runs its sound card as an AudioWorklet
// (kit_processor.js), says on the page whatever keeps the demo or its sound from starting,
// and keeps the status object window.kakkademo.
//
// Query parameters: fps=N (frames per second of the emulated machine, 0 or 1 to 10000 as
// --fps takes it; 70 by default, 0 unpaced; anything else is refused on the page); gentle (on
// with no value or 1, true, yes, on; the gentle picture from the start, as the checkbox
// gives it; without it, a system that asks for reduced motion ticks the box); clean=1 (the
// clean sound from the start, as its checkbox gives it); record=N
// (for tests: the page keeps every picture that the canvas shows during scene N, its time
// and its colours counted on the canvas, and every scanout of the gentle picture, in
// kakkademo.log()).
'use strict';

(function () {
  const FILES = ['GUS.MSE', 'SB1X.MSE', 'SB2X.MSE', 'SBPRO.MSE', 'SB16.MSE', 'kakka.gdm'];
  // The site's files are named by their content; index.html maps each plain name to its
  // file (a page without the map loads the plain names).
  const siteMap = document.getElementById('kakka-files');
  const SITE_FILES = siteMap ? JSON.parse(siteMap.textContent) : {};
  const siteFile = (name) => SITE_FILES[name] || name;
  const KIT_WASM = siteFile('kit_processor.wasm');
  const KIT_SCRIPT = siteFile('kit_processor.js');
  const DEFAULT_FPS = 70;
  const MOST_FPS = 10000;
  // How long the sound may take to start (the worklet loaded and playing, the context
  // running) before the show goes on without it.
  const SOUND_START_LIMIT_MS = 8000;
  // The fade that ends the sound.
  const FADE_SECONDS = 0.005;
  // How long the page's own files may take to arrive before the page says so.
  const LOADING_LIMIT_MS = 60000;
  // An output timestamp whose context time has not moved for this long, while the context
  // runs, is not one to go by.
  const STALE_STAMP_MS = 500;

  const query = new URLSearchParams(location.search);
  const recordScene = query.has('record') ? Number(query.get('record')) : null;

  // ?fps= as --fps takes it: a whole or decimal number, 0 (unpaced) or 1 to 10000; below 1
  // the picture would stand still and the scenes stop following the music.
  function parseFramesPerSecond(text) {
    if (text === null) return { value: DEFAULT_FPS, refused: false };
    const number = /^\s*\+?(\d+(\.\d*)?|\.\d+)\s*$/.test(text) ? Number(text) : NaN;
    if (!Number.isFinite(number) || (number !== 0 && number < 1) || number > MOST_FPS) {
      return { value: DEFAULT_FPS, refused: true };
    }
    return { value: number, refused: false };
  }
  const fps = parseFramesPerSecond(query.get('fps'));

  // The status, readable by anyone, written only here.
  const status = { state: 'loading', scene: 0, frame: 0, order: 0, exitCode: null,
                   sound: 'none', message: '' };
  // Times (performance.now()) for tests and measurements: when each scene began, when each
  // frame was shown, and when each order mark of the worklet leaves the output; with
  // record=N the pictures and the gentle scanouts; every uncaught error and refused
  // promise, for drivers that cannot read the console.
  const log = { scenes: [], frames: [], marks: [], heard: [], pictures: [], scanouts: [],
                errors: [] };
  window.addEventListener('error', (event) => {
    log.errors.push(event.message || 'a file did not load: ' +
                    (event.target && (event.target.src || event.target.href)));
  }, true);
  window.addEventListener('unhandledrejection', (event) => {
    log.errors.push('refused: ' + (event.reason && event.reason.message || event.reason));
  });
  window.kakkademo = Object.freeze({
    get state() { return status.state; },
    get scene() { return status.scene; },
    get frame() { return status.frame; },
    get order() { return status.order; },
    get exitCode() { return status.exitCode; },
    // "none" before the card is chosen, then "starting", "playing" or "silent".
    get sound() { return status.sound; },
    // The page's own line about a failure, refused parameter or missing sound; '' if none.
    get message() { return status.message; },
    get framesPerSecond() { return fps.value; },
    log() { return JSON.parse(JSON.stringify(log)); },
  });

  const main = document.querySelector('main');
  const canvas = document.getElementById('canvas');
  const screenBox = document.getElementById('screen');
  const hint = document.getElementById('hint');
  const statusLine = document.getElementById('status');
  const failureBox = document.getElementById('failure');
  const saidScreen = document.getElementById('said-screen');
  const saidPage = document.getElementById('said-page');
  const warning = document.getElementById('warning');
  const warningText = warning.querySelector('p');
  const side = document.getElementById('side');
  const warningToggle = document.getElementById('warning-toggle');
  const cardButtons = [...document.querySelectorAll('#cards button')];
  const fullscreenButton = document.getElementById('fullscreen');
  const againButton = document.getElementById('again');
  const context2d =
    canvas.getContext('2d', { alpha: false, willReadFrequently: recordScene !== null });

  // ---- What the page says -------------------------------------------------------------

  // What the viewer has to choose with: "touch" or "keys" (a keyboard, and a mouse).
  let inputKind = (navigator.maxTouchPoints > 0 && !matchMedia('(pointer: fine)').matches) ||
    matchMedia('(pointer: coarse)').matches ? 'touch' : 'keys';
  let soundWaiting = false;
  // Only a phone held upright is told to turn sideways.
  const phoneUpright = matchMedia('(orientation: portrait) and (max-width: 600px)');

  function updateHint() {
    const touch = inputKind === 'touch';
    let text;
    if (soundWaiting) text = 'Tap to start the sound.';
    else if (status.state === 'loading') text = 'Loading the demo…';
    else if (status.state === 'menu') {
      text = touch ? 'Tap a card: a line of the menu or a button.'
        : 'Press 1 to 5 for the sound card (or click a card).';
    } else if (status.state === 'failed') text = 'The demo cannot start: see the message above.';
    else if (status.state === 'ended') {
      text = 'The demo has ended (exit code ' + status.exitCode + '). ' +
        (touch ? 'Tap the picture' : 'Press 1 to 5') + ' or Watch again to run it again.';
    } else if (touch) {
      text = 'The show is on. ' + (phoneUpright.matches ? 'Turn the phone sideways or tap ' : 'Tap ') +
        (fullscreenApi ? 'Fullscreen' : 'Fill the screen') + ' for a larger picture.';
    } else {
      text = 'The show is on. F11 or the Fullscreen button: fullscreen.';
    }
    if (hint.textContent !== text) hint.textContent = text;
    // A failure over the canvas is said by its own alert.
    const spoken = [text, status.state === 'failed' ? '' : status.message].filter(Boolean).join(' ');
    if (saidPage.textContent !== spoken) saidPage.textContent = spoken;
  }

  function say(message) {
    status.message = message;
    statusLine.textContent = message;
    updateHint();
  }

  // A file of the page's own that did not come: the failure stays on the page, in the
  // text screen's style over the canvas, and the state is "failed".
  function failLoading(message) {
    if (status.state === 'failed') return;
    status.state = 'failed';
    document.body.dataset.state = 'failed';
    failureBox.textContent = message;
    failureBox.hidden = false;
    wakeLock.release();
    // Shown over the canvas: the status line under it does not repeat it.
    status.message = message.split('\n')[0];
    updateHint();
  }

  // What went wrong with a file: the server's answer, or a file that is there but damaged.
  async function describeFile(name) {
    try {
      const response = await fetch(name, { cache: 'no-store' });
      if (!response.ok) {
        return 'the server answered ' + response.status +
          (response.statusText ? ' ' + response.statusText : '');
      }
      const size = (await response.arrayBuffer()).byteLength;
      return 'it is damaged or cut short (' + size + ' bytes)';
    } catch (error) {
      return 'it could not be fetched (' + error.message + ')';
    }
  }
  const PUT_BACK = 'Put the site\'s files back as they were built, all in one folder, ' +
    'and reload the page.';

  // ---- The picture ----------------------------------------------------------------------

  // The program's last picture (colour indices and their colours), kept so that it can be
  // drawn again at another scale, and how the canvas holds it: each pixel repeated
  // `scaleX` times across and `scaleY` times down.
  const shown = { width: 0, height: 0, indices: null, rgba: new Uint32Array(256),
                  scaleX: 1, scaleY: 1, image: null };
  const TEXT_WIDTH = 720;
  const TEXT_HEIGHT = 400;
  // Beside the picture, the warning and the controls keep at least this width.
  const SIDE_LEAST = 220;
  // The room for the picture, in CSS pixels: the largest 4:3 area that fits its box.
  let area = 320;

  // Rows `first` to `first + count` of the picture into the canvas, scaled up.
  function drawRows(first, count) {
    const { width, indices, rgba, scaleX, scaleY, image } = shown;
    const pixels = new Uint32Array(image.data.buffer);
    const across = width * scaleX;
    for (let y = first; y < first + count; y++) {
      const start = y * scaleY * across;
      let at = start;
      const row = y * width;
      for (let x = 0; x < width; x++) {
        const colour = rgba[indices[row + x]];
        for (let copy = 0; copy < scaleX; copy++) pixels[at++] = colour;
      }
      for (let copy = 1; copy < scaleY; copy++) {
        pixels.copyWithin(start + copy * across, start, start + across);
      }
    }
    context2d.putImageData(image, 0, 0, 0, first * scaleY, across, count * scaleY);
  }

  // The picture's size on the page, and the canvas's scale for it. The graphics mode at 4:3
  // in whole multiples of 320 x 240 device pixels where one fits on a screen of coarse
  // pixels (a dense screen's, two device pixels or more to the page's pixel, the whole
  // area: its uneven pixels are too small to see), drawn sharp. The text screen in the
  // whole area, whose 720 x 400 pixels seldom fit it in whole multiples: there the canvas
  // holds it scaled up by whole numbers to at least its size on the screen, and the
  // browser smooths it down from that, so that every glyph keeps its strokes.
  function sizePicture() {
    const ratio = window.devicePixelRatio || 1;
    const text = shown.width !== 320;
    let width = area;
    if (!text && ratio < 2 && area * ratio >= 320) {
      width = Math.floor(area * ratio / 320) * 320 / ratio;
    }
    const height = width * 3 / 4;
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    if (shown.indices === null) return;
    let scaleX = 1;
    let scaleY = 1;
    if (text) {
      scaleX = Math.max(1, Math.ceil(Math.round(width * ratio) / TEXT_WIDTH));
      scaleY = Math.max(1, Math.ceil(Math.round(height * ratio) / TEXT_HEIGHT));
    }
    const exact = !text || (Math.round(width * ratio) === shown.width * scaleX &&
                            Math.round(height * ratio) === shown.height * scaleY);
    canvas.classList.toggle('smooth', !exact);
    if (canvas.width !== shown.width * scaleX || canvas.height !== shown.height * scaleY ||
        shown.image === null) {
      shown.scaleX = scaleX;
      shown.scaleY = scaleY;
      canvas.width = shown.width * scaleX;
      canvas.height = shown.height * scaleY;
      shown.image = context2d.createImageData(canvas.width, canvas.height);
      drawRows(0, shown.height);
    }
  }

  // The area in the picture's box; wider than tall, the page is laid out in a row and the
  // box takes the area's width, the rest going to the column beside it.
  function fitPicture() {
    const ratio = window.devicePixelRatio || 1;
    const style = getComputedStyle(main);
    const beside = !document.body.classList.contains('full') && style.display === 'flex' &&
      style.flexDirection === 'row';
    let width;
    let height;
    if (beside) {
      width = main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) -
        (parseFloat(style.columnGap) || 0) - SIDE_LEAST;
      height = main.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    } else {
      screenBox.style.width = '';
      const box = screenBox.getBoundingClientRect();
      width = box.width;
      height = box.height;
    }
    // In whole device pixels, four of them at a time, so that its height at 4:3 is whole too.
    area = Math.max(4, Math.floor(Math.min(width, height * 4 / 3) * ratio / 4) * 4) / ratio;
    if (beside) screenBox.style.width = area + 'px';
    sizePicture();
    // Beside the picture, where the column is too short for all it holds, the warning's text
    // scrolls in a box of the height left for it (a line at least).
    warningText.style.maxHeight = '';
    const over = beside ? side.scrollHeight - side.clientHeight : 0;
    if (over > 0) {
      const line = parseFloat(getComputedStyle(warningText).lineHeight) || 21;
      warningText.style.maxHeight = Math.max(line, warningText.clientHeight - over) + 'px';
    }
  }
  // The fit changes the size of a box it observes: it runs at the next frame, not inside
  // the observer's own delivery (which would be a resize loop), once however many boxes
  // changed.
  let fitAsked = false;
  function fitAtNextFrame() {
    if (fitAsked) return;
    fitAsked = true;
    requestAnimationFrame(() => {
      fitAsked = false;
      fitPicture();
    });
  }
  if (typeof ResizeObserver === 'function') {
    const observer = new ResizeObserver(fitAtNextFrame);
    for (const box of [screenBox, main, document.getElementById('panel')]) observer.observe(box);
  }
  window.addEventListener('resize', fitPicture);
  fitPicture();

  // ---- The gentle picture ---------------------------------------------------------------

  // The checkbox, ticked from the start by ?gentle (or by a system that asks for reduced
  // motion when the address says nothing), switchable at any time; the address follows it,
  // so that a reload keeps the choice.
  const gentle = document.getElementById('gentle');
  const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)').matches;
  const gentleAsked = query.get('gentle');
  gentle.checked = gentleAsked === null ? reducedMotion
    : ['', '1', 'true', 'yes', 'on'].includes(gentleAsked.trim().toLowerCase());
  gentle.addEventListener('change', () => {
    const address = new URL(location.href);
    if (gentle.checked) address.searchParams.set('gentle', '1');
    else if (reducedMotion) address.searchParams.set('gentle', '0');
    else address.searchParams.delete('gentle');
    history.replaceState(null, '', address);
  });

  // The clean sound: the kit's samples without the card's output stage. Its checkbox works
  // as the gentle one, and the worklet switches at once.
  const clean = document.getElementById('clean');
  clean.checked = query.get('clean') === '1';
  clean.addEventListener('change', () => {
    const address = new URL(location.href);
    if (clean.checked) address.searchParams.set('clean', '1');
    else address.searchParams.delete('clean');
    history.replaceState(null, '', address);
    kakkaAudio.post({ type: 'clean', on: clean.checked });
  });

  // The warning, once read, folds to one line with the checkbox; it folds by itself at the
  // first choice.
  function foldWarning(folded) {
    warning.classList.toggle('collapsed', folded);
    warningToggle.setAttribute('aria-expanded', String(!folded));
    warningToggle.textContent = folded ? 'Show the whole warning' : 'I have read it';
    fitPicture();
  }
  warningToggle.addEventListener('click', () => {
    foldWarning(!warning.classList.contains('collapsed'));
  });

  // ---- Records for tests ----------------------------------------------------------------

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
    if (status.state === 'show' && status.scene === recordScene && shown.width === 320) {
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

  // ---- Screen wake lock -----------------------------------------------------------------

  // Held while the show runs; the browser lets it go when the page is hidden, so it is
  // taken again when the page is shown.
  const wakeLock = {
    wanted: false,
    sentinel: null,
    take() {
      this.wanted = true;
      if (this.sentinel || !navigator.wakeLock || document.visibilityState !== 'visible') return;
      navigator.wakeLock.request('screen').then((sentinel) => {
        if (!this.wanted) { sentinel.release().catch(() => {}); return; }
        this.sentinel = sentinel;
        sentinel.addEventListener('release', () => { this.sentinel = null; });
      }, () => {});
    },
    release() {
      this.wanted = false;
      if (this.sentinel) this.sentinel.release().catch(() => {});
      this.sentinel = null;
    },
  };
  document.addEventListener('visibilitychange', () => { if (wakeLock.wanted) wakeLock.take(); });

  // ---- The program's side of the page -----------------------------------------------------

  // The text screen's rows as the program last showed them (for taps on its lines).
  let textRows = [];

  const kakkaPage = {
    // A picture of colour indices with its 8-bit colours (3 bytes each), of which rows
    // `first` to `first + rows` have changed; the page shows it at 4:3.
    showPicture(width, height, indices, colours, count, first, rows) {
      const heap = Module.HEAPU8;
      // Little-endian RGBA words.
      for (let i = 0; i < count; i++) {
        const at = colours + 3 * i;
        shown.rgba[i] = 0xff000000 | (heap[at + 2] << 16) | (heap[at + 1] << 8) | heap[at];
      }
      if (width !== shown.width || height !== shown.height) {
        shown.width = width;
        shown.height = height;
        shown.indices = new Uint8Array(width * height);
        shown.image = null;
        first = 0;
        rows = height;
      }
      shown.indices.set(heap.subarray(indices + first * width, indices + (first + rows) * width),
                        first * width);
      if (shown.image === null) sizePicture();
      else drawRows(first, rows);
    },
    // The text screen's rows, for screen readers and for taps; '' in graphics mode, where
    // the live region keeps the text screen's last lines, so that a screen reader has the
    // time to say them (the status lines, which the show follows at once).
    mirrorText(rows) {
      textRows = rows === '' ? [] : rows.split('\n');
      if (rows === '') return;
      const text = textRows.filter((row) => row.trim() !== '').join('\n');
      saidScreen.textContent = text;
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
    takeRunAgain() {
      const asked = runAgainAsked;
      runAgainAsked = false;
      return asked;
    },
    setStatus(field, value) {
      if (status.state === 'failed') return;
      status[field] = value;
      const now = performance.now();
      // A scene's start also on the audio clock: the stream frame leaving the output now.
      if (field === 'scene') {
        log.scenes.push([now, value, kakkaAudio.frameHeard(),
                         kakkaAudio.context ? kakkaAudio.context.sampleRate : 0]);
      }
      else if (field === 'frame') log.frames.push(now);
      else if (field === 'state') {
        document.body.dataset.state = value;
        document.body.classList.remove('again-asked');
        const choosing = value === 'menu' && !chosen;
        for (const button of cardButtons) button.disabled = !choosing;
        if (value === 'show') wakeLock.take();
        else if (value === 'ended') {
          endedAt = now;
          wakeLock.release();
        }
        keepFocus(value);
        updateHint();
      }
    },
    // The program's sleep: a timer until `due` on the page's clock, or with `orInput` the
    // viewer's input if it comes first (a key for the program, or the request to run
    // again). Nothing runs meanwhile.
    sleepUntil(due, orInput) {
      return new Promise((resolve) => {
        let timer = 0;
        const wake = () => {
          clearTimeout(timer);
          if (inputCame === wake) inputCame = null;
          resolve();
        };
        if (orInput) {
          if (keys.length > 0 || runAgainAsked) { resolve(); return; }
          inputCame = wake;
        }
        // Timers count whole milliseconds and may come a little early: a wake-up before
        // `due` sleeps the rest.
        const check = () => {
          const left = due - performance.now();
          if (left > 0) timer = setTimeout(check, Math.min(Math.ceil(left), 0x7fffffff));
          else wake();
        };
        check();
      });
    },
  };

  // ---- Choosing a card ------------------------------------------------------------------

  // The keys for the menu: the character of each key press (a key without one gives 0).
  const keys = [];
  let chosen = false;
  // Wakes the program's sleep when it waits for the viewer's input; null otherwise.
  let inputCame = null;
  function keyFor(code) {
    keys.push(code);
    if (inputCame) inputCame();
  }
  // A choice from a key, a tap on a menu line or a button. The sound is made and started
  // here, inside the viewer's own gesture, before anything is awaited: some browsers
  // (iOS's) start audio only so.
  function choose(key) {
    if (status.state !== 'menu' || chosen) return;
    chosen = true;
    for (const button of cardButtons) button.disabled = true;
    kakkaAudio.open(key);
    keyFor(key.charCodeAt(0));
    foldWarning(true);
    if (cardButtons.includes(document.activeElement)) fullscreenButton.focus();
  }
  function isChoice(key) { return key >= '1' && key <= '5' && key.length === 1; }

  // The menu line under a point of the canvas: the text row there, or the one next to it,
  // that begins with a choice's key ("   5 ... SB 16"); null elsewhere.
  function menuKeyAt(clientX, clientY) {
    if (shown.width !== TEXT_WIDTH || textRows.length === 0) return null;
    const box = canvas.getBoundingClientRect();
    const y = (clientY - box.top) / box.height;
    const x = (clientX - box.left) / box.width;
    if (x < 0 || x > 1 || y < 0 || y > 1) return null;
    const row = Math.floor(y * 25);
    for (const near of [row, row - 1, row + 1]) {
      const found = /^\s*([1-5]) \.\.\. /.exec(textRows[near] || '');
      if (found) return found[1];
    }
    return null;
  }

  // Fullscreen (or the page-filling view) holds the page, which then shows the picture
  // alone with the gentle checkbox and the way back in its corners (body.full).
  function requestFullscreen() {
    const request = main.requestFullscreen || main.webkitRequestFullscreen;
    return Promise.resolve(request.call(main)).catch(() => {});
  }
  function toggleFullscreen() {
    if (fullscreenApi) {
      const exit = document.exitFullscreen || document.webkitExitFullscreen;
      if (document.fullscreenElement || document.webkitFullscreenElement) exit.call(document);
      else requestFullscreen();
    } else {
      const filling = !document.body.classList.contains('filling');
      document.body.classList.toggle('filling', filling);
      showFullView(filling);
    }
  }
  function showFullView(full) {
    document.body.classList.toggle('full', full);
    fullscreenButton.textContent = full ? (fullscreenApi ? 'Leave fullscreen' : 'Leave the full view')
      : (fullscreenApi ? 'Fullscreen' : 'Fill the screen');
    fitPicture();
  }
  // Where the browser has no fullscreen for elements (iPhone Safari), the picture fills the
  // page instead; added to the home screen, the page opens without the browser around it.
  const fullscreenApi = !!(document.fullscreenEnabled || document.webkitFullscreenEnabled);
  if (!fullscreenApi) fullscreenButton.textContent = 'Fill the screen';
  for (const change of ['fullscreenchange', 'webkitfullscreenchange']) {
    document.addEventListener(change, () => {
      showFullView(!!(document.fullscreenElement || document.webkitFullscreenElement));
    });
  }
  phoneUpright.addEventListener('change', updateHint);

  document.addEventListener('keydown', (event) => {
    inputKind = 'keys';
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (event.key === 'Escape' && document.body.classList.contains('filling')) {
      toggleFullscreen();
      return;
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    // Keys that work a control of the page (Space or Enter on a button or the checkbox)
    // are the control's, not the menu's.
    const control = event.target instanceof Element && event.target.closest('button, input');
    if (control && (event.key === ' ' || event.key === 'Enter')) return;
    if (status.state === 'ended' && isChoice(event.key)) {
      watchAgain();
      return;
    }
    // Other keys go to the program while it waits at its menu (the ones that choose nothing
    // do nothing there); it reads no others.
    const reading = status.state === 'menu' && !chosen;
    if (event.key.length === 1) {
      if (isChoice(event.key)) {
        choose(event.key);
      } else if (reading) {
        keyFor(event.key.codePointAt(0));  // the program turns it into code page 437
      }
    } else if (event.key === 'Enter') {
      if (reading) keyFor(13);
    } else {
      return;
    }
    kakkaAudio.resume();
    updateHint();
  });
  document.addEventListener('pointerdown', (event) => {
    inputKind = event.pointerType === 'touch' || event.pointerType === 'pen' ? 'touch' : 'keys';
    updateHint();
  }, true);
  canvas.addEventListener('click', (event) => {
    if (status.state === 'ended') {
      watchAgain();
      return;
    }
    kakkaAudio.resume();
    const key = menuKeyAt(event.clientX, event.clientY);
    if (key) choose(key);
  });
  againButton.addEventListener('click', watchAgain);

  // ---- Watching again -------------------------------------------------------------------

  // After the end the program runs anew from its menu, without a reload, with the page's
  // settings as they are (the frame rate, the gentle picture, the clean sound). Keys that
  // come within a quarter second of the end are taken as typed ahead, as the window takes
  // them, and dropped; the end's screen is read first.
  const KEYS_SETTLE_MS = 250;
  let endedAt = 0;
  let runAgainAsked = false;
  function watchAgain() {
    if (status.state !== 'ended' || runAgainAsked ||
        performance.now() - endedAt < KEYS_SETTLE_MS) return;
    runAgainAsked = true;
    focusCards = document.activeElement === againButton;
    document.body.classList.add('again-asked');
    Object.assign(status, { scene: 0, frame: 0, order: 0, exitCode: null, sound: 'none' });
    for (const kept of ['scenes', 'frames', 'marks', 'heard', 'pictures', 'scanouts']) {
      log[kept].length = 0;
    }
    keys.length = 0;
    chosen = false;
    statusLine.textContent = '';
    status.message = '';
    if (fps.refused) sayFramesPerSecondRefused();
    if (inputCame) inputCame();
  }

  // The focus stays on a control that can be seen: from Watch again, once pressed, to the
  // first card at the menu; from a card, once chosen, to Fullscreen (in choose); at the end,
  // when it is nowhere, to Watch again.
  let focusCards = false;
  function keepFocus(state) {
    const focused = document.activeElement;
    if (state === 'menu' && focusCards) cardButtons[0].focus();
    else if (state === 'ended' && (!focused || focused === document.body)) againButton.focus();
    focusCards = false;
  }
  for (const button of cardButtons) {
    button.addEventListener('click', () => {
      kakkaAudio.resume();
      choose(button.dataset.key);
    });
  }
  fullscreenButton.addEventListener('click', toggleFullscreen);
  // A phone turned on its side during the show goes fullscreen where the browser lets it.
  const orientation = screen.orientation;
  if (orientation && fullscreenApi) {
    orientation.addEventListener('change', () => {
      if (status.state === 'show' && inputKind === 'touch' &&
          orientation.type.startsWith('landscape') && !document.fullscreenElement) {
        requestFullscreen();
      }
    });
  }

  // ---- The sound card: an audio context at the browser's rate and the kit's worklet in it --

  function within(promise, deadline, what) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(what)),
                               Math.max(0, deadline - performance.now()));
      promise.then((value) => { clearTimeout(timer); resolve(value); },
                   (error) => { clearTimeout(timer); reject(error); });
    });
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
        say('Sound device does not respond: the browser refused to make an audio context (' +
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
        const context = this.context;
        this.resume();
        await within(context.audioWorklet.addModule(KIT_SCRIPT).catch(async (error) => {
          throw new Error('the sound worklet ' + KIT_SCRIPT + ' did not load: ' +
                          await describeFile(KIT_SCRIPT) + ' (' + error.message + ')');
        }), deadline, 'the sound worklet ' + KIT_SCRIPT + ' did not load in time');
        const node = new AudioWorkletNode(context, 'kakka-kit', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [channels],
          processorOptions: { wasmBinary: this.kitWasm, rate, bits, channels, card,
                              clean: clean.checked } });
        this.node = node;
        const loaded = new Promise((resolve, reject) => {
          node.onprocessorerror = () => reject(new Error(
            'the sound worklet could not start its decoder (' + KIT_WASM + ' damaged?)'));
          node.port.onmessage = (event) => {
            const message = event.data;
            if (message.type === 'loaded') resolve(message);
            else if (message.type === 'started') this.firstContextFrame = message.contextFrame;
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
          soundWaiting = true;
          updateHint();
          await within(untilRunning(context), deadline, 'the browser kept the sound suspended');
        }
        status.sound = 'playing';
        return { code: 0, header: answer.header };
      } catch (error) {
        this.stop();
        status.sound = 'silent';
        say('No sound: ' + error.message + '. The show goes on silently.');
        return await this.loadHere(song, format);
      } finally {
        soundWaiting = false;
        updateHint();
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
        say('No decoder for the song: ' + error.message + '.');
        return { code: -1, header: null };
      }
    },
    // The silent song's frame heard now, rendered that far.
    silentHeard() {
      const silent = this.silent;
      if (silent.since === null) return 0;
      const heard = Math.floor((performance.now() - silent.since) / 1000 * silent.rate);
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
        const at = this.firstContextFrame / this.context.sampleRate + frame / this.cardRate;
        log.heard.push([performance.now() + (at - this.heardContextTime()) * 1000, order]);
      }
    },
    resume() {
      if (this.context && this.context.state === 'suspended') this.context.resume().catch(() => {});
    },
    post(message) {
      if (this.node) this.node.port.postMessage(message);
      const silent = this.silent;
      if (!silent) return;
      if (message.type === 'start-music') {
        silent.kit._kit_stream_start_music();
        if (silent.since === null) silent.since = performance.now();
      } else if (message.type === 'jump') {
        silent.kit._kit_stream_jump_to_order(message.order);
      }
    },
    frameHeard() {
      if (this.silent) return this.silentHeard();
      if (!this.context || this.firstContextFrame === null) return 0;
      // In stream frames, the card's.
      return (this.heardContextTime() * this.context.sampleRate - this.firstContextFrame) *
        this.cardRate / this.context.sampleRate;
    },
    // The sound ends with a fade of FADE_SECONDS wherever it stops (the show's end, the page
    // gone for good), as the native window's does, so that it does not end in a click; the
    // context closes after it.
    stop() {
      const { context, gain } = this;
      if (context && gain && context.state === 'running') {
        gain.gain.setValueAtTime(1, context.currentTime);
        gain.gain.linearRampToValueAtTime(0, context.currentTime + FADE_SECONDS);
        setTimeout(() => context.close().catch(() => {}), FADE_SECONDS * 1000 + 100);
      } else if (context) {
        context.close().catch(() => {});
      }
      this.context = null;
      this.node = null;
      this.gain = null;
      this.silent = null;
    },
  };
  // A page that goes for good (closed, or left for another page without being kept for
  // the way back) fades its sound out; one kept for the way back is the browser's to hold.
  addEventListener('pagehide', (event) => { if (!event.persisted) kakkaAudio.stop(); });

  // ---- Loading ----------------------------------------------------------------------------

  // A driver file or the song that the server does not have (404) is left out: the program
  // finds it missing and says so on its screen, as on the PC. Any other refusal is the
  // page's failure.
  async function fetchBytes(name, optional) {
    let response;
    try {
      response = await fetch(name);
    } catch (error) {
      throw new Error(name + ' could not be fetched (' + error.message + ').\n' +
                      'Check that the server is running, then reload the page.');
    }
    if (optional && response.status === 404) return null;
    if (!response.ok) {
      throw new Error(name + ' could not be loaded: the server answered ' + response.status +
                      (response.statusText ? ' ' + response.statusText : '') + '.\n' +
                      'Check that the server lets the file be read, then reload the page.');
    }
    return response.arrayBuffer();
  }
  // The sound worklet's wasm: a problem with it leaves the show without sound.
  function fetchKitWasm() {
    return fetch(KIT_WASM).then(async (response) => {
      if (!response.ok) {
        kakkaAudio.kitWasmProblem = KIT_WASM + ' did not load: the server answered ' +
          response.status;
        return;
      }
      kakkaAudio.kitWasm = await response.arrayBuffer();
    }, (error) => { kakkaAudio.kitWasmProblem = KIT_WASM + ' did not load (' + error.message + ')'; });
  }

  let programWasm = 'kakkademo.wasm';
  let aborted = false;
  // The worklet's wasm is needed only once a card is chosen: it comes while the menu shows.
  kakkaAudio.kitWasmArrived = fetchKitWasm();

  window.Module = {
    arguments: [String(fps.value)],
    kakkaPage,
    kakkaAudio,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    locateFile(path, prefix) {
      const file = siteFile(path);
      if (path.endsWith('.wasm')) programWasm = file;
      return prefix + file;
    },
    preRun: [() => {
      Module.addRunDependency('kakka-files');
      Promise.all(FILES.map((name) => fetchBytes(siteFile(name), true)))
        .then((contents) => {
          FILES.forEach((name, i) => {
            if (contents[i] !== null) Module.FS.writeFile(name, new Uint8Array(contents[i]));
          });
          Module.removeRunDependency('kakka-files');
        }, (error) => failLoading(error.message));
    }],
    onAbort: async (what) => {
      if (aborted) return;
      aborted = true;
      if (status.state !== 'loading') {
        failLoading('The demo stopped: ' + what + '\nReload the page to run it again.');
        return;
      }
      failLoading(programWasm + ' could not be started: ' + await describeFile(programWasm) +
                  '.\n' + PUT_BACK);
    },
  };

  // The program's script itself, missing or refused.
  window.addEventListener('error', (event) => {
    const target = event.target;
    if (target instanceof HTMLScriptElement && status.state === 'loading') {
      const name = target.src.split('/').pop();
      describeFile(target.src).then((what) => {
        failLoading(name + ' could not be loaded: ' + what + '.\n' + PUT_BACK);
      });
    }
  }, true);

  // The page's watcher (index.html) tells of the program's script not arrived in time.
  document.addEventListener('kakka-script-late', (event) => {
    if (status.state === 'loading') {
      failLoading(event.detail + ' did not arrive within 20 s.\nCheck the connection and the ' +
                  'server, then reload the page.');
    }
  });
  if (location.protocol === 'file:') {
    failLoading('This page was opened as a file (file://), from which the browser loads ' +
                'neither its program nor its sound.\nServe the folder over http, for example ' +
                'with "python3 -m http.server" run in it, and open http://127.0.0.1:8000/ ' +
                'in the browser.');
  }
  setTimeout(() => {
    if (status.state === 'loading') {
      failLoading('The demo\'s files did not arrive within ' + LOADING_LIMIT_MS / 1000 +
                  ' s.\nCheck the connection and the server, then reload the page.');
    }
  }, LOADING_LIMIT_MS);
  function sayFramesPerSecondRefused() {
    say('?fps=' + query.get('fps') + ' is not a frame rate: give 0 (unpaced) or a number ' +
        'from 1 to ' + MOST_FPS + '. The show runs at ' + DEFAULT_FPS + ' frames a second.');
  }
  if (fps.refused) sayFramesPerSecondRefused();
  updateHint();
})();
