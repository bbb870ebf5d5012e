// The page's status and what it says: the status object's fields and the log (which
// page.js publishes as window.kakkademo once every script of the page is there), the hint
// for the viewer's input, the page's message line, the failures over the canvas, and the
// screen's wake lock. The first of the page's scripts: the others (page_picture.js,
// page_controls.js, page_sound.js and page.js, in that order) find what it gives in
// window.kakkaPageParts.
//
// Query parameters: fps=N (frames per second of the emulated machine, as --fps takes it;
// the program reads it and says on the page when it refuses it); gentle (on with no value
// or 1, true, yes, on; the gentle picture from the start, as the checkbox gives it; without
// it, a system that asks for reduced motion ticks the box); clean=1 (the clean sound from
// the start, as its checkbox gives it).
'use strict';

// The script's own names stay in this block; what the others use goes into `parts`.
{
  const parts = window.kakkaPageParts = {};
  // The site's files are named by their content; index.html maps each plain name to its
  // file (a page without the map loads the plain names).
  const siteMap = document.getElementById('kakka-files');
  const SITE_FILES = siteMap ? JSON.parse(siteMap.textContent) : {};
  parts.siteFile = (name) => SITE_FILES[name] || name;
  parts.query = new URLSearchParams(location.search);

  // The status, readable by anyone, written only by the page's scripts. The frame rate is
  // the program's to tell, once it runs.
  const status = { state: 'loading', scene: 0, frame: 0, order: 0, exitCode: null,
                   sound: 'none', message: '', framesPerSecond: null };
  parts.status = status;
  // Times (performance.now()) for tests and measurements: when each scene began, when each
  // frame was shown, and when each order mark of the worklet leaves the output; the
  // pictures and the gentle scanouts, which only the tests' build of the site records;
  // every uncaught error and refused promise, for drivers that cannot read the console.
  const log = { scenes: [], frames: [], marks: [], heard: [], pictures: [], scanouts: [],
                screenshots: [],
                errors: [] };
  parts.log = log;
  window.addEventListener('error', (event) => {
    log.errors.push(event.message || 'a file did not load: ' +
                    (event.target && (event.target.src || event.target.href)));
  }, true);
  window.addEventListener('unhandledrejection', (event) => {
    log.errors.push('refused: ' + (event.reason && event.reason.message || event.reason));
  });

  const byId = (id) => document.getElementById(id);
  const warning = byId('warning');
  parts.dom = {
    main: document.querySelector('main'),
    canvas: byId('canvas'),
    screenBox: byId('screen'),
    panel: byId('panel'),
    hint: byId('hint'),
    statusLine: byId('status'),
    failureBox: byId('failure'),
    saidScreen: byId('said-screen'),
    saidPage: byId('said-page'),
    warning,
    warningText: warning.querySelector('p'),
    side: byId('side'),
    warningToggle: byId('warning-toggle'),
    cardButtons: [...document.querySelectorAll('#cards button')],
    fullscreenButton: byId('fullscreen'),
    againButton: byId('again'),
    gentle: byId('gentle'),
    clean: byId('clean'),
    crt: byId('crt'),
    crtNote: byId('crt-note'),
  };
  const { hint, saidPage, statusLine, failureBox } = parts.dom;

  // What the viewer has to choose with: "touch" or "keys" (a keyboard, and a mouse); and
  // whether the sound waits for a tap.
  parts.viewer = {
    inputKind: (navigator.maxTouchPoints > 0 && !matchMedia('(pointer: fine)').matches) ||
      matchMedia('(pointer: coarse)').matches ? 'touch' : 'keys',
    soundWaiting: false,
  };
  // Where the browser has no fullscreen for elements (iPhone Safari), the picture fills the
  // page instead (page_picture.js).
  parts.fullscreenApi = !!(document.fullscreenEnabled || document.webkitFullscreenEnabled);
  // Only a phone held upright is told to turn sideways.
  const phoneUpright = matchMedia('(orientation: portrait) and (max-width: 600px)');

  function updateHint() {
    const touch = parts.viewer.inputKind === 'touch';
    const fullscreenApi = parts.fullscreenApi;
    let text;
    if (parts.viewer.soundWaiting) text = 'Tap to start the sound.';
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
  parts.updateHint = updateHint;
  phoneUpright.addEventListener('change', updateHint);

  parts.say = (message) => {
    status.message = message;
    statusLine.textContent = message;
    updateHint();
  };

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
  parts.wakeLock = wakeLock;
  document.addEventListener('visibilitychange', () => { if (wakeLock.wanted) wakeLock.take(); });

  // A file of the page's own that did not come: the failure stays on the page, in the
  // text screen's style over the canvas, and the state is "failed".
  parts.failLoading = (message) => {
    if (status.state === 'failed') return;
    status.state = 'failed';
    document.body.dataset.state = 'failed';
    failureBox.textContent = message;
    failureBox.hidden = false;
    wakeLock.release();
    // Shown over the canvas: the status line under it does not repeat it.
    status.message = message.split('\n')[0];
    updateHint();
  };

  // What went wrong with a file: the server's answer, or a file that is there but damaged.
  parts.describeFile = async (name) => {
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
  };
  parts.PUT_BACK = 'Put the site\'s files back as they were built, all in one folder, ' +
    'and reload the page.';
}
