// Firefox driven over WebDriver BiDi (puppeteer-core, no geckodriver) for other_engines.py:
//   node firefox_show.cjs URL FIREFOX SCENE WIDTHxHEIGHT LAYOUT
// opens URL headless in a viewport of WIDTH x HEIGHT, waits for the menu, takes the answer
// of the expression LAYOUT there, presses 5 and follows the show until scene SCENE has
// begun (at most two minutes). Prints one JSON line: that answer, the status at the end,
// the page's log (scene beginnings and heard order marks), the console's errors and the page's
// uncaught errors, and `hung` when the page stopped answering (its main thread held up in
// the engine: seen on a starved machine, with the audio backend waiting on the sound
// server). Needs puppeteer-core on NODE_PATH.
'use strict';

const puppeteer = require('puppeteer-core');

// A page that does not answer a question within this long is taken to be hung.
const ANSWER_MS = 10000;
const SHOW_MS = 120000;
const POLL_MS = 100;

class NoAnswer extends Error {}

// page.evaluate, bounded: a hung page never answers, and BiDi would wait for ever.
function ask(page, question, ...args) {
  let timer = null;
  const noAnswer = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new NoAnswer('the page gave no answer for ' +
                                                 ANSWER_MS / 1000 + ' s')), ANSWER_MS);
  });
  return Promise.race([page.evaluate(question, ...args), noAnswer])
    .finally(() => clearTimeout(timer));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Asks `question` until it answers true, for at most `ms`.
async function waitFor(page, ms, what, question, ...args) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await ask(page, question, ...args)) return;
    if (Date.now() > deadline) throw new Error('no ' + what + ' within ' + ms / 1000 + ' s');
    await sleep(POLL_MS);
  }
}

const status = () => window.kakkademo && {
  state: kakkademo.state, scene: kakkademo.scene, order: kakkademo.order,
  frame: kakkademo.frame, sound: kakkademo.sound, message: kakkademo.message };

async function main() {
  const [url, firefox, lastScene, viewport, layout] = process.argv.slice(2);
  const [width, height] = viewport.split('x').map(Number);
  const result = { errors: [], menuSeconds: null, layout: null, status: null, log: null,
                   hung: false };
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: firefox, headless: true,
    // The profile is puppeteer's own, in the system's temporary directory; no updates,
    // telemetry or remote settings reach out from it.
    // The sound is made in the page's own process: the audio server of the browser's
    // main process was seen to hang there, waiting on the sound server, on a starved machine.
    extraPrefsFirefox: { 'app.update.enabled': false, 'datareporting.policy.dataSubmissionEnabled': false,
                         'media.autoplay.default': 0, 'media.cubeb.sandbox': false },
  });
  let page = null;
  try {
    page = await browser.newPage();
    await page.setViewport({ width, height });
    page.on('console', (message) => {
      if (message.type() === 'error') result.errors.push(message.text());
    });
    page.on('pageerror', (error) => result.errors.push('uncaught: ' + error.message));
    const opened = Date.now();
    await page.goto(url, { waitUntil: 'load' });
    await waitFor(page, 60000, 'menu', () => window.kakkademo && window.kakkademo.state === 'menu');
    result.menuSeconds = (Date.now() - opened) / 1000;
    result.layout = await ask(page, layout);
    await page.keyboard.press('5');
    await waitFor(page, SHOW_MS, 'scene ' + lastScene, (scene) =>
      window.kakkademo.scene >= scene ||
      window.kakkademo.state !== 'show' && window.kakkademo.state !== 'menu', Number(lastScene));
    result.status = await ask(page, status);
    result.log = await ask(page, () => {
      const log = kakkademo.log();
      return { scenes: log.scenes, heard: log.heard, frames: log.frames.length };
    });
  } catch (error) {
    result.hung = error instanceof NoAnswer;
    result.errors.push('driver: ' + error.message);
    // Where the page stood when the wait gave up, if it still answers.
    if (page && !result.hung && !result.status) {
      result.status = await ask(page, status).catch(() => null);
    }
  } finally {
    // A hung page can hold the browser's own ending up: it is then killed.
    const closed = browser.close().then(() => true, () => false);
    if (!(await Promise.race([closed, sleep(ANSWER_MS).then(() => false)]))) {
      const process = browser.process();
      if (process) process.kill('SIGKILL');
    }
  }
  process.stdout.write(JSON.stringify(result) + '\n');
}

main().then(() => process.exit(0), (error) => {
  process.stdout.write(JSON.stringify({ errors: ['driver: ' + error.message] }) + '\n');
  process.exit(1);
});
