// The page of the demo, the last of its scripts (after page_status.js, page_picture.js,
// page_controls.js and page_sound.js, whose parts it finds in window.kakkaPageParts): the
// program's side of the page (Module.kakkaPage, which src/hosts/web/page.cpp calls), the
// driver files and the song loaded into the program's files, what befalls the program's
// own files, and the status object window.kakkademo, published once every part is there.
'use strict';

// The script's own names stay in this block.
page: {
  const parts = window.kakkaPageParts;
  // A script of the page that did not load leaves the page unpublished: the watcher in
  // index.html then says which file it was.
  if (!parts || !parts.picture || !parts.controls || !parts.audio) break page;
  const { status, log, query, controls, picture } = parts;
  const FILES = ['GUS.MSE', 'SB1X.MSE', 'SB2X.MSE', 'SBPRO.MSE', 'SB16.MSE', 'kakka.gdm'];
  // How long the page's own files may take to arrive before the page says so.
  const LOADING_LIMIT_MS = 60000;

  const kakkaPage = {
    showPicture: picture.show,
    // The text screen's rows, for screen readers and for taps; '' in graphics mode, where
    // the live region keeps the text screen's last lines, so that a screen reader has the
    // time to say them (the status lines, which the show follows at once).
    mirrorText(rows) {
      const lines = rows === '' ? [] : rows.split('\n');
      controls.textRows = lines;
      if (rows === '') return;
      parts.dom.saidScreen.textContent = lines.filter((row) => row.trim() !== '').join('\n');
    },
    gentleWanted() { return parts.dom.gentle.checked; },
    // The show's clock, which stands still while the viewer holds the show paused.
    now() { return parts.showClock.now(); },
    takeKey() { return controls.takeKey(); },
    takeRunAgain() { return controls.takeRunAgain(); },
    // The PNG file the program made for the Screenshot button, from its memory.
    screenshotTaken(file, name) {
      controls.saveScreenshot(file, name);
    },
    startScene() { return controls.startScene(); },
    leaveAsked() { return controls.leaveAsked(); },
    say: parts.say,
    setStatus(field, value) {
      if (status.state === 'failed') return;
      status[field] = value;
      const now = performance.now();
      // A scene's start also on the audio clock: the stream frame leaving the output now.
      if (field === 'scene') {
        controls.sceneShown(value);
        log.scenes.push([now, value, parts.audio.frameHeard(),
                         parts.audio.context ? parts.audio.context.sampleRate : 0]);
      }
      else if (field === 'frame') log.frames.push(now);
      else if (field === 'state') controls.stateChanged(value, now);
    },
    // The program's sleep: a timer until `due` on the show's clock, or with `orInput` the
    // viewer's input if it comes first (a key for the program, or the request to run
    // again). Nothing runs meanwhile, and a pause holds it until the show goes on.
    sleepUntil(due, orInput) {
      return new Promise((resolve) => {
        let timer = 0;
        const wake = () => {
          clearTimeout(timer);
          if (controls.onInput === wake) controls.onInput = null;
          resolve();
        };
        if (orInput) {
          if (controls.inputWaiting()) { resolve(); return; }
          controls.onInput = wake;
        }
        // Timers count whole milliseconds and may come a little early: a wake-up before
        // `due` sleeps the rest.
        const check = () => {
          if (parts.showClock.paused) {
            parts.showClock.waiting.push(check);
            return;
          }
          const left = due - parts.showClock.now();
          if (left > 0) timer = setTimeout(check, Math.min(Math.ceil(left), 0x7fffffff));
          else wake();
        };
        check();
      });
    },
  };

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

  let programWasm = 'kakkademo.wasm';
  let aborted = false;

  window.Module = {
    // The address's ?fps=, which the program reads as --fps.
    arguments: query.has('fps') ? [query.get('fps')] : [],
    kakkaPage,
    kakkaAudio: parts.audio,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    locateFile(path, prefix) {
      const file = parts.siteFile(path);
      if (path.endsWith('.wasm')) programWasm = file;
      return prefix + file;
    },
    preRun: [() => {
      Module.addRunDependency('kakka-files');
      Promise.all(FILES.map((name) => fetchBytes(parts.siteFile(name), true)))
        .then((contents) => {
          FILES.forEach((name, i) => {
            if (contents[i] !== null) Module.FS.writeFile(name, new Uint8Array(contents[i]));
          });
          Module.removeRunDependency('kakka-files');
        }, (error) => parts.failLoading(error.message));
    }],
    onAbort: async (what) => {
      if (aborted) return;
      aborted = true;
      if (status.state !== 'loading') {
        parts.failLoading('The demo stopped: ' + what + '\nReload the page to run it again.');
        return;
      }
      parts.failLoading(programWasm + ' could not be started: ' +
                        await parts.describeFile(programWasm) + '.\n' + parts.PUT_BACK);
    },
  };

  // The program's script itself, missing or refused.
  window.addEventListener('error', (event) => {
    const target = event.target;
    if (target instanceof HTMLScriptElement && status.state === 'loading') {
      const name = target.src.split('/').pop();
      parts.describeFile(target.src).then((what) => {
        parts.failLoading(name + ' could not be loaded: ' + what + '.\n' + parts.PUT_BACK);
      });
    }
  }, true);

  // The page's watcher (index.html) tells of the program's script not arrived in time.
  document.addEventListener('kakka-script-late', (event) => {
    if (status.state === 'loading') {
      parts.failLoading(event.detail + ' did not arrive within 20 s.\nCheck the connection and the ' +
                  'server, then reload the page.');
    }
  });
  if (location.protocol === 'file:') {
    parts.failLoading('This page was opened as a file (file://), from which the browser loads ' +
                'neither its program nor its sound.\nServe the folder over http, for example ' +
                'with "python3 -m http.server" run in it, and open http://127.0.0.1:8000/ ' +
                'in the browser.');
  }
  setTimeout(() => {
    if (status.state === 'loading') {
      parts.failLoading('The demo\'s files did not arrive within ' + LOADING_LIMIT_MS / 1000 +
                  ' s.\nCheck the connection and the server, then reload the page.');
    }
  }, LOADING_LIMIT_MS);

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
    // The rate in force, once the program runs (null before).
    get framesPerSecond() { return status.framesPerSecond; },
    // Whether the viewer holds the show paused.
    get paused() { return parts.showClock.paused; },
    log() { return JSON.parse(JSON.stringify(log)); },
  });
  parts.updateHint();
}
