// Firefox driven over WebDriver BiDi (puppeteer-core, no geckodriver) for other_engines.py:
//   node firefox_show.cjs URL FIREFOX SCENE
// opens URL headless, waits for the menu, presses 5 and follows the show until scene SCENE
// has begun (at most two minutes). Prints one JSON line: the status at the menu and at the
// end, the page's log (scene beginnings and heard order marks), the console's errors and
// the page's uncaught errors. Needs puppeteer-core on NODE_PATH.
'use strict';

const puppeteer = require('puppeteer-core');

async function main() {
  const [url, firefox, lastScene] = process.argv.slice(2);
  const result = { errors: [], menuSeconds: null, status: null, log: null };
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: firefox, headless: true,
    // The profile is puppeteer's own, in the system's temporary directory; no updates,
    // telemetry or remote settings reach out from it.
    extraPrefsFirefox: { 'app.update.enabled': false, 'datareporting.policy.dataSubmissionEnabled': false,
                         'media.autoplay.default': 0 },
  });
  try {
    const page = await browser.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error') result.errors.push(message.text());
    });
    page.on('pageerror', (error) => result.errors.push('uncaught: ' + error.message));
    const opened = Date.now();
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.kakkademo && window.kakkademo.state === 'menu',
                               { timeout: 60000, polling: 20 });
    result.menuSeconds = (Date.now() - opened) / 1000;
    await page.keyboard.press('5');
    await page.waitForFunction((scene) => window.kakkademo.scene >= scene ||
                                          window.kakkademo.state !== 'show' &&
                                          window.kakkademo.state !== 'menu',
                               { timeout: 120000, polling: 100 }, Number(lastScene));
    result.status = await page.evaluate(() => ({
      state: kakkademo.state, scene: kakkademo.scene, order: kakkademo.order,
      frame: kakkademo.frame, sound: kakkademo.sound, message: kakkademo.message }));
    result.log = await page.evaluate(() => {
      const log = kakkademo.log();
      return { scenes: log.scenes, heard: log.heard, frames: log.frames.length };
    });
  } catch (error) {
    result.errors.push('driver: ' + error.message);
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(result) + '\n');
}

main().catch((error) => {
  process.stdout.write(JSON.stringify({ errors: ['driver: ' + error.message] }) + '\n');
  process.exit(1);
});
