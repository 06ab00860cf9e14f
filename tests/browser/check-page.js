// tavro-preview's web page in a real headless Chromium (playwright-core,
// driving the Chromium that Debian installs: Playwright's own browser
// download is never used).
//
//   node check-page.js CHROMIUM shoot PAGE.html OUTDIR [PAGE.html OUTDIR ...]
//   node check-page.js CHROMIUM expect PAGE.html EXPECT.json KIT.html
//
// shoot: the picture of each report's grid (each <pre>, 640 pixels wide) as
// OUTDIR/grid-1.png, grid-2.png, ...; prints each grid's rows.
//
// expect: the page made of hostile reports, read twice, once as a caller's
// browser reads it and once with its Content-Security-Policy bypassed, so
// that the markup itself is shown to hold: no dialog opens, no request is
// made but the page's own, nothing is logged, no script element exists and
// no element of a kind that the kit's page (KIT.html, made of the kit's
// bulletins) lacks; no element has an event handler or a link; the title,
// each heading and each grid's text are what EXPECT.json says. Then, with
// the policy in force, a script and a picture added to the page are shown
// to be refused.
//
// Every page is checked for dialogs, requests and console messages. Any
// failure is printed as one line and the exit status is 1.
'use strict';
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { chromium } = require('playwright-core');

const failures = [];
function fail(what) {
  failures.push(what);
  console.error(`check-page: ${what}`);
}

async function launch(executablePath) {
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath,
    headless: true,
    // Chromium's sandbox cannot start as root; a plain user keeps it.
    chromiumSandbox: !root,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--hide-scrollbars'],
  });
}

// Opens |file| in a new page of |context|, watching for dialogs, requests
// other than the page's own, console messages and errors; returns the page
// and what it saw.
async function openPage(context, file) {
  const url = pathToFileURL(file).href;
  const seen = { dialogs: [], requests: [], messages: [] };
  const page = await context.newPage();
  page.on('dialog', async (dialog) => {
    seen.dialogs.push(`${dialog.type()} "${dialog.message()}"`);
    await dialog.dismiss();
  });
  // Chromium tells of a load that the page's policy refused as a request
  // that failed for 'csp' (ERR_BLOCKED_BY_CSP): it never left the browser.
  seen.refused = [];
  page.on('request', (request) => {
    if (request.url() !== url) seen.requests.push(request.url());
  });
  page.on('requestfailed', (request) => {
    const failure = request.failure();
    if (failure !== null && ['csp', 'net::ERR_BLOCKED_BY_CSP'].includes(failure.errorText)) {
      seen.refused.push(request.url());
    }
  });
  page.on('console', (message) => seen.messages.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => seen.messages.push(`error: ${error.message}`));
  const response = await page.goto(url, { waitUntil: 'load' });
  if (response !== null && !response.ok()) fail(`${file}: loading it answered ${response.status()}`);
  // A moment for whatever the markup might start (an image's error, a
  // handler, a refresh) to happen.
  await page.waitForTimeout(300);
  return { page, seen };
}

function checkQuiet(file, seen, how) {
  for (const dialog of seen.dialogs) fail(`${file}${how}: a dialog opened: ${dialog}`);
  for (const request of seen.requests) fail(`${file}${how}: a request was made: ${request}`);
  for (const message of seen.messages) fail(`${file}${how}: the page logged ${message}`);
}

async function shoot(browser, pairs) {
  const context = await browser.newContext({ viewport: { width: 640, height: 480 }, deviceScaleFactor: 1 });
  for (let i = 0; i < pairs.length; i += 2) {
    const [file, outdir] = [pairs[i], pairs[i + 1]];
    const { page, seen } = await openPage(context, file);
    checkQuiet(file, seen, '');
    const grids = page.locator('pre');
    const count = await grids.count();
    fs.mkdirSync(outdir, { recursive: true });
    const rows = [];
    for (let n = 0; n < count; ++n) {
      const box = await grids.nth(n).boundingBox();
      if (box.width !== 640 || box.height % 16 !== 0 || box.x !== Math.round(box.x) || box.y !== Math.round(box.y)) {
        fail(`${file}: grid ${n + 1} is ${box.width} x ${box.height} pixels at (${box.x}, ${box.y}),` +
          ' not 640 pixels wide in whole rows of 16');
      }
      await grids.nth(n).screenshot({ path: path.join(outdir, `grid-${n + 1}.png`), animations: 'disabled' });
      rows.push(box.height / 16);
    }
    console.log(`check-page: ${path.basename(file)}: ${count} grids of ${rows.join(', ')} rows`);
    await page.close();
  }
  await context.close();
}

// What the page holds, read from its DOM.
function pageFacts() {
  const all = [...document.querySelectorAll('*')];
  const attributes = [];
  for (const element of all) {
    for (const attribute of element.attributes) {
      const name = attribute.name.toLowerCase();
      if (name.startsWith('on') || ['href', 'src', 'srcset', 'action', 'formaction', 'xlink:href', 'data', 'poster',
        'background'].includes(name)) {
        attributes.push(`<${element.localName} ${attribute.name}="${attribute.value}">`);
      }
    }
  }
  const policy = document.querySelector('meta[http-equiv="Content-Security-Policy" i]');
  return {
    kinds: [...new Set(all.map((e) => e.localName))].sort(),
    head: [...document.head.children].map((e) => e.localName),
    withinGrids: [...new Set([...document.querySelectorAll('pre *')].map((e) => e.localName))].sort(),
    scripts: document.querySelectorAll('script').length,
    frames: window.frames.length,
    attributes,
    policy: policy === null ? null : policy.getAttribute('content'),
    title: document.title,
    grids: [...document.querySelectorAll('pre')].map((e) => e.textContent),
    headings: [...document.querySelectorAll('h2')].map((e) => e.textContent),
  };
}

async function expectPage(browser, file, expectFile, kitFile) {
  const expected = JSON.parse(fs.readFileSync(expectFile, 'utf8'));
  const plain = await browser.newContext({ viewport: { width: 640, height: 480 } });
  const kit = await openPage(plain, kitFile);
  checkQuiet(kitFile, kit.seen, '');
  const kitFacts = await kit.page.evaluate(pageFacts);
  await kit.page.close();

  for (const bypassCSP of [false, true]) {
    const how = bypassCSP ? ' (its Content-Security-Policy bypassed)' : '';
    const context = bypassCSP ? await browser.newContext({ bypassCSP: true }) : plain;
    const { page, seen } = await openPage(context, file);
    const facts = await page.evaluate(pageFacts);
    checkQuiet(file, seen, how);
    const quiet = `${seen.dialogs.length} dialogs, ${seen.requests.length} requests, ${seen.messages.length} messages`;
    if (facts.scripts !== 0) fail(`${file}${how}: ${facts.scripts} script elements`);
    if (facts.frames !== 0) fail(`${file}${how}: ${facts.frames} frames`);
    const strange = facts.kinds.filter((kind) => !kitFacts.kinds.includes(kind));
    if (strange.length > 0) fail(`${file}${how}: elements the kit's page has none of: ${strange.join(' ')}`);
    if (facts.head.join(' ') !== kitFacts.head.join(' ')) {
      fail(`${file}${how}: its head holds ${facts.head.join(' ')}, the kit's page's ${kitFacts.head.join(' ')}`);
    }
    const inGrids = facts.withinGrids.filter((kind) => !kitFacts.withinGrids.includes(kind));
    if (inGrids.length > 0) fail(`${file}${how}: within its grids: ${inGrids.join(' ')}`);
    for (const attribute of facts.attributes) fail(`${file}${how}: an element links or handles: ${attribute}`);
    if (facts.title !== expected.title) {
      fail(`${file}${how}: the title is ${JSON.stringify(facts.title)}, not ${JSON.stringify(expected.title)}`);
    }
    if (JSON.stringify(facts.headings) !== JSON.stringify(expected.headings)) {
      fail(`${file}${how}: the reports' headings are ${JSON.stringify(facts.headings)}, ` +
        `not ${JSON.stringify(expected.headings)}`);
    }
    if (facts.grids.length !== expected.grids.length) {
      fail(`${file}${how}: ${facts.grids.length} grids, not ${expected.grids.length}`);
    }
    expected.grids.forEach((grid, n) => {
      if (facts.grids[n] === grid) return;
      const got = (facts.grids[n] || '').split('\n');
      const want = grid.split('\n');
      const row = want.findIndex((line, i) => line !== got[i]);
      const at = row < 0 ? want.length : row;
      fail(`${file}${how}: grid ${n + 1} row ${at + 1} reads ${JSON.stringify(got[at])}, ` +
        `not ${JSON.stringify(want[at])}`);
    });
    if (!bypassCSP) {
      if (facts.policy === null || !/default-src 'none'|script-src 'none'/.test(facts.policy)) {
        fail(`${file}: its Content-Security-Policy ${JSON.stringify(facts.policy)} does not forbid scripts`);
      }
      // The policy itself: a script and a picture put into the page (from
      // outside it, as markup that slipped through would be) are refused.
      seen.messages.length = 0;
      seen.requests.length = 0;
      const ran = await page.evaluate(async () => {
        const script = document.createElement('script');
        script.textContent = 'document.body.dataset.ran = "yes";';
        document.body.append(script);
        const image = document.createElement('img');
        image.src = 'http://127.0.0.1:9/tracker.png';
        document.body.append(image);
        await new Promise((done) => setTimeout(done, 300));
        return document.body.dataset.ran === 'yes';
      });
      if (ran) fail(`${file}: a script put into the page ran`);
      await page.waitForTimeout(100);
      const fetched = seen.requests.filter((request) => !seen.refused.includes(request));
      for (const request of fetched) fail(`${file}: the picture put into the page was fetched: ${request}`);
      if (!seen.refused.includes('http://127.0.0.1:9/tracker.png')) {
        fail(`${file}: the picture put into the page was not refused by its Content-Security-Policy`);
      }
      console.log(`check-page: ${path.basename(file)}: its Content-Security-Policy refused a script and a picture ` +
        'put into it');
      if (!seen.messages.some((m) => m.includes('Content Security Policy'))) {
        fail(`${file}: Chromium told of no refusal by the page's Content-Security-Policy`);
      }
    }
    console.log(`check-page: ${path.basename(file)}${how}: ${facts.grids.length} grids read as written, ` +
      `title ${JSON.stringify(facts.title)}, elements ${facts.kinds.join(' ')}; ` +
      `${quiet}, no script`);
    await page.close();
    if (bypassCSP) await context.close();
  }
  await plain.close();
}

async function main(argv) {
  const [executablePath, mode, ...rest] = argv;
  if (!executablePath || !((mode === 'shoot' && rest.length >= 2 && rest.length % 2 === 0) ||
    (mode === 'expect' && rest.length === 3))) {
    console.error('usage: node check-page.js CHROMIUM shoot PAGE.html OUTDIR [PAGE.html OUTDIR ...]\n' +
      '       node check-page.js CHROMIUM expect PAGE.html EXPECT.json KIT.html');
    return 2;
  }
  const browser = await launch(executablePath);
  try {
    if (mode === 'shoot') {
      await shoot(browser, rest);
    } else {
      await expectPage(browser, ...rest);
    }
  } finally {
    await browser.close();
  }
  return failures.length === 0 ? 0 : 1;
}

main(process.argv.slice(2)).then((status) => { process.exitCode = status; }, (error) => {
  console.error(`check-page: ${error.message.split('\n')[0]}`);
  process.exitCode = 1;
});
