// The viewer's controls: the card chosen by a key, a tap on a menu line or a button; the
// keys the program reads at its menu; Watch again; the gentle picture's and the clean
// sound's checkboxes; the warning's fold; where the focus goes; the pause and the
// screenshot.
'use strict';

// The script's own names stay in this block; what the others use goes into `parts`.
{
  const parts = window.kakkaPageParts;
  const { status, log, dom, viewer, query, updateHint } = parts;
  const { canvas, warning, warningToggle, cardButtons, fullscreenButton, againButton,
          statusLine, gentle, clean } = dom;
  const pauseButton = document.getElementById('pause');
  const screenshotButton = document.getElementById('screenshot');

  // ---- The pause --------------------------------------------------------------------

  // The show's clock: the page's own less the time the viewer held the show paused. The
  // program reads it and sleeps on it, and the silent song plays by it, so that a pause
  // stops the frames, the picture and the sound together (the sound fades out and the
  // audio context is suspended, which holds the worklet where it is); the program never
  // learns of it.
  const showClock = {
    held: 0,
    pausedAt: null,
    // The program's sleeps held by the pause, to go on with it.
    waiting: [],
    now() { return (this.pausedAt === null ? performance.now() : this.pausedAt) - this.held; },
    get paused() { return this.pausedAt !== null; },
  };
  parts.showClock = showClock;
  // Only the show pauses: the menu and the end's screen keep their keys. A show started at
  // a later scene pauses from the hand-over on (its scene then set): the skip before it is
  // unseen and takes under a second.
  function setPaused(paused) {
    if (paused === showClock.paused) return;
    if (paused && (status.state !== 'show' || status.scene === 0)) return;
    const now = performance.now();
    if (paused) {
      showClock.pausedAt = now;
      parts.audio.pause();
    } else {
      showClock.held += now - showClock.pausedAt;
      showClock.pausedAt = null;
      parts.audio.unpause();
      for (const goOn of showClock.waiting.splice(0)) goOn();
    }
    document.body.classList.toggle('paused', paused);
    pauseButton.textContent = paused ? 'Go on' : 'Pause';
    pauseButton.setAttribute('aria-pressed', String(paused));
    if (paused) parts.say('Paused.');
    else if (status.message === 'Paused.') parts.say('');
  }
  function togglePause() { setPaused(!showClock.paused); }
  pauseButton.addEventListener('click', togglePause);

  // ---- The screenshot -----------------------------------------------------------------

  // The program hands over the PNG file of the picture on the screen as it drew it, the
  // file the window's F12 writes; the page downloads it under the window's name for it.
  screenshotButton.addEventListener('click', () => {
    if (typeof Module !== 'undefined' && Module._kakka_web_screenshot) Module._kakka_web_screenshot();
  });
  function saveScreenshot(png, name) {
    const file = new Blob([png], { type: 'image/png' });
    const link = document.createElement('a');
    link.download = name;
    link.href = URL.createObjectURL(file);
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    log.screenshots.push(name);
  }

  // ---- The checkboxes and the warning ---------------------------------------------------

  // The gentle checkbox, ticked from the start by ?gentle (or by a system that asks for
  // reduced motion when the address says nothing), switchable at any time; the address
  // follows it, so that a reload keeps the choice.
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
  clean.checked = query.get('clean') === '1';
  clean.addEventListener('change', () => {
    const address = new URL(location.href);
    if (clean.checked) address.searchParams.set('clean', '1');
    else address.searchParams.delete('clean');
    history.replaceState(null, '', address);
    parts.audio.post({ type: 'clean', on: clean.checked });
  });

  // Embedded in another page (?embed=1): the picture and the cards alone, the warning
  // folded to its one line with the checkbox (index.html's body.embed).
  const embedAsked = query.get('embed');
  const embedded = embedAsked !== null &&
    ['', '1', 'true', 'yes', 'on'].includes(embedAsked.trim().toLowerCase());
  document.body.classList.toggle('embed', embedded);

  // The warning, once read, folds to one line with the checkbox; it folds by itself at the
  // first choice.
  function foldWarning(folded) {
    warning.classList.toggle('collapsed', folded);
    warningToggle.setAttribute('aria-expanded', String(!folded));
    warningToggle.textContent = folded ? 'Show the whole warning' : 'I have read it';
    parts.picture.fit();
  }
  warningToggle.addEventListener('click', () => {
    foldWarning(!warning.classList.contains('collapsed'));
  });
  if (embedded) foldWarning(true);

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
  let lastCard = null;  // the menu's last answer, which a run started again by the page gives
  function choose(key) {
    if (status.state !== 'menu' || chosen) return;
    chosen = true;
    lastCard = key;
    for (const button of cardButtons) button.disabled = true;
    parts.audio.open(key);
    keyFor(key.charCodeAt(0));
    foldWarning(true);
    if (cardButtons.includes(document.activeElement)) fullscreenButton.focus();
  }
  function isChoice(key) { return key >= '1' && key <= '5' && key.length === 1; }

  // The text screen's rows as the program last showed them (for taps on its lines).
  let textRows = [];

  // The menu line under a point of the canvas: the text row there, or the one next to it,
  // that begins with a choice's key ("   5 ... SB 16"); null elsewhere.
  function menuKeyAt(clientX, clientY) {
    if (parts.picture.width !== parts.picture.TEXT_WIDTH || textRows.length === 0) return null;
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

  document.addEventListener('keydown', (event) => {
    viewer.inputKind = 'keys';
    if (event.key === 'F11') {
      event.preventDefault();
      parts.picture.toggleFullscreen();
      return;
    }
    if (event.key === 'Escape' && document.body.classList.contains('filling')) {
      parts.picture.toggleFullscreen();
      return;
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    // During the show Space and P pause it, even on a button (which Enter still works);
    // a checkbox keeps its Space.
    if (status.state === 'show' && (event.key === ' ' || event.key === 'p' || event.key === 'P') &&
        !(event.target instanceof HTMLInputElement)) {
      event.preventDefault();
      togglePause();
      return;
    }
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
    parts.audio.resume();
    updateHint();
  });
  document.addEventListener('pointerdown', (event) => {
    viewer.inputKind = event.pointerType === 'touch' || event.pointerType === 'pen' ? 'touch' : 'keys';
    updateHint();
  }, true);
  canvas.addEventListener('click', (event) => {
    if (status.state === 'ended') {
      watchAgain();
      return;
    }
    // A tap on the picture during the show pauses it, once its sound plays (until then the
    // tap is the one that lets the browser start the sound).
    if (status.state === 'show' && (status.sound === 'playing' || status.sound === 'silent')) {
      togglePause();
      return;
    }
    parts.audio.resume();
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
    startAgain();
  }
  function startAgain() {
    runAgainAsked = true;
    focusCards = document.activeElement === againButton;
    document.body.classList.add('again-asked');
    Object.assign(status, { scene: 0, frame: 0, order: 0, exitCode: null, sound: 'none' });
    for (const kept of ['scenes', 'frames', 'marks', 'heard', 'pictures', 'scanouts',
                        'screenshots']) {
      log[kept].length = 0;
    }
    keys.length = 0;
    chosen = false;
    statusLine.textContent = '';
    status.message = '';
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
      parts.audio.resume();
      choose(button.dataset.key);
    });
  }
  // A phone turned on its side during the show goes fullscreen where the browser lets it.
  const orientation = screen.orientation;
  if (orientation && parts.fullscreenApi) {
    orientation.addEventListener('change', () => {
      if (status.state === 'show' && viewer.inputKind === 'touch' &&
          orientation.type.startsWith('landscape') && !document.fullscreenElement) {
        parts.picture.requestFullscreen();
      }
    });
  }

  // ---- Scenes ------------------------------------------------------------------------------

  // The scenes' names, the program's one list (src/show/scene_names.h, which make_site.py
  // puts into the page). ?scene=N starts each run at scene N, after the card is chosen, the
  // scenes before it run unseen; a scene button during the show ends the run and starts
  // it again at that scene with the same card (the checkboxes as they are); ?loop=1 starts
  // the show again at its end, with the same card, until the page is closed.
  const sceneNames = JSON.parse((document.getElementById('kakka-scenes') || {}).textContent || '[]');
  const yes = (value) => value !== null && ['', '1', 'true', 'yes', 'on'].includes(value.trim().toLowerCase());
  const sceneAsked = query.get('scene');
  const sceneOfAddress = /^[1-9][0-9]*$/.test((sceneAsked || '').trim()) &&
    Number(sceneAsked) <= sceneNames.length ? Number(sceneAsked) : 1;
  if (sceneAsked !== null && sceneOfAddress === 1 && sceneAsked.trim() !== '1') {
    parts.say('?scene=' + sceneAsked + ' is not a scene: give 1 to ' + sceneNames.length +
              '. The show starts at its beginning.');
  }
  const looping = yes(query.get('loop'));
  let startScene = sceneOfAddress;
  let leaving = false;  // the run under way is asked to end, to start again
  let answerAgain = null;  // the card that the run started again answers its menu with
  const sceneBox = document.getElementById('scenes');
  const sceneButtons = sceneNames.map((name, index) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.scene = String(index + 1);
    button.textContent = name;
    button.title = 'Scene ' + (index + 1) + ': ' + name;
    button.addEventListener('click', () => jumpTo(index + 1));
    sceneBox.appendChild(button);
    return button;
  });
  function runAgainAt(scene) {
    if (lastCard === null) return;
    startScene = scene;
    answerAgain = lastCard;
    if (status.state === 'show') leaving = true;
    startAgain();
  }
  function jumpTo(scene) {
    if (status.state !== 'show' || leaving) return;
    // The paused program sleeps on the show's clock: it goes on, to end its run.
    setPaused(false);
    parts.audio.resume();
    runAgainAt(scene);
  }
  const linkButton = document.getElementById('scene-link');
  // The address of the scene on screen, the page's other parameters as they are.
  function sceneLink() {
    const address = new URL(location.href);
    address.searchParams.set('scene', String(status.scene || 1));
    return address.href;
  }
  linkButton.addEventListener('click', () => {
    const link = sceneLink();
    const said = () => parts.say('Link to scene ' + (status.scene || 1) + ': ' + link);
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(link).then(
        () => parts.say('Copied the link to scene ' + (status.scene || 1) + ': ' + link), said);
    } else {
      said();
    }
  });
  function sceneShown(scene) {
    for (const button of sceneButtons) {
      button.setAttribute('aria-pressed', String(Number(button.dataset.scene) === scene));
    }
    const name = sceneNames[scene - 1];
    document.getElementById('said-scene').textContent = name ? 'Scene ' + scene + ': ' + name : '';
  }

  parts.controls = {
    startScene() { return startScene; },
    leaveAsked() { return leaving; },
    sceneShown,
    sceneNames,
    // The oldest key for the program, or -1; a run started again by the page answers its
    // menu with the card of the run before.
    takeKey() {
      if (answerAgain !== null && status.state === 'menu' && !chosen) {
        const key = answerAgain;
        answerAgain = null;
        chosen = true;
        lastCard = key;
        for (const button of cardButtons) button.disabled = true;
        parts.audio.open(key);
        return key.charCodeAt(0);
      }
      return keys.length ? keys.shift() : -1;
    },
    takeRunAgain() {
      const asked = runAgainAsked;
      runAgainAsked = false;
      return asked;
    },
    saveScreenshot,
    // Whether input for the program waits now.
    inputWaiting() {
      return keys.length > 0 || runAgainAsked || (answerAgain !== null && status.state === 'menu');
    },
    // `wake` is called at the viewer's next input (null: nothing waits for it).
    set onInput(wake) { inputCame = wake; },
    get onInput() { return inputCame; },
    // The text screen's rows, for taps on the menu's lines.
    set textRows(rows) { textRows = rows; },
    // The program's state changed to `state` at `now`: the cards, the wake lock, the focus.
    stateChanged(state, now) {
      document.body.dataset.state = state;
      document.body.classList.remove('again-asked');
      const choosing = state === 'menu' && !chosen;
      for (const button of cardButtons) button.disabled = !choosing;
      pauseButton.hidden = state !== 'show';
      screenshotButton.hidden = state !== 'show' && state !== 'ended';
      if (state === 'show') parts.wakeLock.take();
      else if (state === 'ended') {
        endedAt = now;
        parts.wakeLock.release();
        const left = leaving;
        leaving = false;
        sceneShown(0);
        // A show that came to its end starts again, as the address asks.
        if (looping && !left && status.exitCode === 0 && !runAgainAsked) {
          setTimeout(() => runAgainAt(sceneOfAddress), 0);
        }
      }
      keepFocus(state);
      updateHint();
    },
  };
}
