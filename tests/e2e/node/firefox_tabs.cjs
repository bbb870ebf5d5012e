// Firefox over WebDriver BiDi (puppeteer-core) as tabs that a Python script drives, for
// web_updates.py:
//   node firefox_tabs.cjs FIREFOX
// starts Firefox headless with a fresh profile and reads one JSON command a line on its
// standard input, answering each with one JSON line on its standard output ({id, value}
// or {id, error}):
//   {id, op: 'open', url}                  a new tab loaded on url: value is its number
//   {id, op: 'evaluate', tab, expression}  the expression's value (a promise awaited;
//                                          an error after 10 s without one)
//   {id, op: 'key', tab, key}              a trusted key press
//   {id, op: 'close', tab}
// The browser ends when standard input closes. Needs puppeteer-core on NODE_PATH.
'use strict';

const puppeteer = require('puppeteer-core');
const readline = require('readline');

// Long enough for a tab in the background whose show shares two busy cores with another
// browser's test.
const ANSWER_MS = 20000;

async function main() {
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: process.argv[2], headless: true,
    // No updates, telemetry or remote settings reach out from the profile; the sound is
    // made in the page's own process (other_engines.py says why).
    extraPrefsFirefox: { 'app.update.enabled': false,
                         'datareporting.policy.dataSubmissionEnabled': false,
                         'media.autoplay.default': 0, 'media.cubeb.sandbox': false },
  });
  const tabs = new Map();
  let next = 0;
  const operations = {
    async open({ url }) {
      const page = await browser.newPage();
      await page.setViewport({ width: 1024, height: 768 });
      await page.goto(url, { waitUntil: 'load' });
      tabs.set(++next, page);
      return next;
    },
    // Bounded: a question put while the tab goes from one document to the next can be
    // left unanswered.
    evaluate: ({ tab, expression }) => {
      let timer = null;
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('no answer within ' + ANSWER_MS / 1000 + ' s')),
                           ANSWER_MS);
      });
      return Promise.race([tabs.get(tab).evaluate(expression), late])
        .finally(() => clearTimeout(timer));
    },
    key: ({ tab, key }) => tabs.get(tab).bringToFront().then(() => tabs.get(tab).keyboard.press(key)),
    async close({ tab }) {
      await tabs.get(tab).close();
      tabs.delete(tab);
    },
  };
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const command = JSON.parse(line);
    let answer;
    try {
      const value = await operations[command.op](command);
      answer = { id: command.id, value: value === undefined ? null : value };
    } catch (error) {
      answer = { id: command.id, error: String(error && error.message || error) };
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  }
  await browser.close();
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
