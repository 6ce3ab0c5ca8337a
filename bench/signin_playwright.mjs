// The sign-in of bench_signin driven by playwright-core instead, for
// comparison: the same Chromium (the executable given), the same flags, the
// same address, the redirect caught the same way, through a CDP session's
// Fetch domain (Playwright's own routing does not see requests reached by a
// redirect).
//
//   node bench/signin_playwright.mjs <chromium> <sign-in URL> <redirect URI> <runs>
//
// Prints one JSON line: {"launch_to_caught_ms": [...], "launch_to_closed_ms": [...]}.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';

const [executablePath, signInUrl, redirectUri, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 5);
if (!executablePath || !signInUrl || !redirectUri || !Number.isInteger(runs) || runs < 1) {
  console.error('usage: signin_playwright.mjs <chromium> <sign-in URL> <redirect URI> <runs>');
  process.exit(2);
}

// The program's own flags and nothing else: Playwright's defaults (its
// many --disable-* switches, --no-startup-window) are left out, so both
// drive the same browser. Playwright talks over a pipe where the program
// reads a port, and its profile comes from a fresh temporary directory.
const ARGS = [
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-features=Translate,OptimizationHints,MediaRouter',
  '--disable-background-networking',
  '--window-size=1000,820',
];

const CAUGHT_PAGE = "<!doctype html><meta charset='utf-8'><title>Caught by Quorvelle</title>"
  + "<body style='font:16px system-ui;padding:3em;max-width:36em;margin:auto;color:#1a1d23'>"
  + "<h1 style='font-size:1.4em'>Quorvelle caught the redirect</h1>"
  + "<p>It never left this browser. This window closes by itself; the step's result is in Quorvelle.</p>";

const fetchPattern = (uri) => `${uri.replace(/[*?\\]/g, (c) => `\\${c}`)}*`;

// The same rule as the program's: the URI itself, or it continued by its
// query or a fragment.
function isRequestTo(url, uri) {
  if (url === uri) return true;
  if (!url.startsWith(uri)) return false;
  const next = url[uri.length];
  return next === '#' || next === (uri.includes('?') ? '&' : '?');
}

async function signIn() {
  const start = performance.now();
  // Headless comes from the executable (the tests' wrapper), as for the
  // program.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'playwright-bench-'));
  const browser = await chromium.launch({
    executablePath,
    headless: false,
    ignoreDefaultArgs: true,
    args: ['--remote-debugging-pipe', `--user-data-dir=${profile}`, ...ARGS],
  });
  const context = await browser.newContext();
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  const caught = new Promise((resolve) => {
    cdp.on('Fetch.requestPaused', async ({ requestId, request }) => {
      if (isRequestTo(request.url, redirectUri)) {
        await cdp.send('Fetch.fulfillRequest', {
          requestId,
          responseCode: 200,
          responseHeaders: [{ name: 'Content-Type', value: 'text/html; charset=utf-8' }],
          body: Buffer.from(CAUGHT_PAGE).toString('base64'),
        }).catch(() => {});
        resolve(request.url);
      } else {
        await cdp.send('Fetch.continueRequest', { requestId }).catch(() => {});
      }
    });
  });
  await cdp.send('Fetch.enable', { patterns: [{ urlPattern: fetchPattern(redirectUri), requestStage: 'Request' }] });
  page.goto(signInUrl).catch(() => {});
  const url = await caught;
  const caughtAt = performance.now();
  if (!url.includes('code=')) throw new Error(`caught without a code: ${url}`);
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  return { caught: caughtAt - start, closed: performance.now() - start };
}

const result = { launch_to_caught_ms: [], launch_to_closed_ms: [] };
for (let i = 0; i < runs; i += 1) {
  const { caught, closed } = await signIn();
  result.launch_to_caught_ms.push(Math.round(caught * 10) / 10);
  result.launch_to_closed_ms.push(Math.round(closed * 10) / 10);
}
console.log(JSON.stringify(result));
