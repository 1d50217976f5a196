// How the browser tests and the upload benchmark start headless Chromium. Chromium's own
// background traffic is refused on this network, and the profile is new each run.
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
