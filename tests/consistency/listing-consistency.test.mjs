// Keeps the listing script in step with the server and the browsers it meets: it reads every
// time the Modified column can show in the order of the times themselves, sorts names naturally
// and without regard to case whatever language the browser names (its quick sort by keys to the
// same order as the collator), and links the zip of the page's own folder.
// Usage: node --test listing-consistency.test.mjs (CTest passes the paths in the environment).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import { loadScriptInternals } from './PageScriptLoader.mjs';

const SOURCE_DIR = process.env.QM_SOURCE_DIR;
const TIME_TOOL = process.env.QM_FORMAT_MODIFIED_TIME;
assert.ok(SOURCE_DIR && TIME_TOOL, 'QM_SOURCE_DIR and QM_FORMAT_MODIFIED_TIME must be set (CTest sets them)');
// A cross build names the program that runs its tools here (Wine for the Windows build).
const TOOL_RUNNER = process.env.QM_TOOL_RUNNER;

// The script as a page of a browser whose languages are `languages` loads it; it finds no table.
function loadListing(languages) {
  return loadScriptInternals(path.join(SOURCE_DIR, 'static/listing.js'), ['timeKey', 'nameOrder', 'NameSorter', 'zipAddress'], {
    navigator: { languages },
    document: { readyState: 'complete', querySelector: () => null },
    URLSearchParams,
  });
}

const TICKS_PER_SECOND = 10_000_000n;
const UNIX_EPOCH_SECONDS = 11_644_473_600n; // from 1601 to 1970
const fileTimeOf = (isoUtc) => (BigInt(Date.parse(isoUtc) / 1000) + UNIX_EPOCH_SECONDS) * TICKS_PER_SECOND;

// FILETIMEs from the first (1601) to the last the type holds (year 30828): years of fewer and
// more than four digits, neighbouring seconds across each field's carry, and a spread between.
function fileTimeTable() {
  const times = [0n, TICKS_PER_SECOND - 1n, TICKS_PER_SECOND, 2n ** 63n - 1n];
  for (const iso of [
    '1969-12-31T23:59:59Z',
    '1970-01-01T00:00:00Z',
    '1999-12-31T23:59:59Z',
    '2000-01-01T00:00:00Z',
    '2026-02-28T23:59:59Z',
    '2026-03-01T00:00:00Z',
    '2026-12-14T09:59:59Z',
    '2026-12-14T10:00:00Z',
    '9999-12-31T23:59:59Z',
    '+010000-01-01T00:00:00Z',
  ]) {
    times.push(fileTimeOf(iso));
  }
  let state = 987654321n;
  for (let i = 0; i < 500; i += 1) {
    state = (state * 6364136223846793005n + 1442695040888963407n) % 2n ** 64n;
    times.push(state % 2n ** 63n);
  }
  return [...new Set(times)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

test('reads every time the listing shows in the order of the times', () => {
  const { timeKey } = loadListing(['en-US']);
  const times = fileTimeTable();
  const [program, args] = TOOL_RUNNER ? [TOOL_RUNNER, [TIME_TOOL]] : [TIME_TOOL, []];
  const texts = execFileSync(program, args, {
    input: times.join('\n') + '\n',
    encoding: 'utf8',
    env: { ...process.env, TZ: 'UTC' },
  }).split(/\r?\n/);
  const misread = [];
  for (let i = 1; i < times.length; i += 1) {
    const [before, after] = [timeKey(texts[i - 1]), timeKey(texts[i])];
    const sameSecond = times[i - 1] / TICKS_PER_SECOND === times[i] / TICKS_PER_SECOND;
    if (!Number.isFinite(after) || !(sameSecond ? before === after : before < after)) {
      misread.push(`${times[i - 1]} "${texts[i - 1]}" -> ${times[i]} "${texts[i]}"`);
    }
  }
  assert.deepEqual(misread, []);
  assert.equal(timeKey(''), -Infinity, 'no time sorts as older than any');
});

// Neighbours in the order the Name column sorts to.
const NAME_ORDER = [
  ['file2.txt', 'file10.txt'],
  ['File1.txt', 'file2.txt'],
  ['Alpha', 'beta'],
  ['apple', 'Banana'],
  ['photo 9.jpg', 'photo 10.jpg'],
  ['photo 010.jpg', 'photo 11.jpg'],
  ['2 Notes', '10 Notes'],
];
const SAME_NAME = [
  ['README', 'readme'],
  ['Ärger', 'ärger'],
];

// Browser languages as engines report them; WebKitGTK in the POSIX locale says "C".
for (const languages of [['en-US', 'en'], ['de-DE'], ['C'], []]) {
  test(`sorts names naturally and without regard to case (languages ${JSON.stringify(languages)})`, () => {
    const order = loadListing(languages).nameOrder();
    for (const [first, second] of NAME_ORDER) {
      assert.ok(order.compare(first, second) < 0, `${first} before ${second}`);
      assert.ok(order.compare(second, first) > 0, `${second} after ${first}`);
    }
    for (const [one, other] of SAME_NAME) assert.equal(order.compare(one, other), 0, `${one} beside ${other}`);
  });
}

// Names drawn from pieces that test each rule of the keys: case, runs of digits with and
// without leading zeros, punctuation and spaces (which the collator orders before digits),
// accents, letters a key cannot place ("ß", "æ", Greek, Cyrillic, CJK, an emoji, a symbol), and
// letter pairs some languages sort as one letter ("ch" in Czech, "aa" in Danish).
const ASCII_PIECES = [
  ...['a', 'B', 'c', 'h', 'I', 'i', 'y', 'Z', 'ch', 'aa'],
  ...['0', '1', '2', '9', '00', '007', '10'],
  ...[' ', '_', '-', '.', '(', '~', '$'],
];
const OTHER_PIECES = ['é', 'Ä', 'ü', 'ß', 'æ', 'ø', 'ı', 'Ω', 'ж', '日本', '😀', '€', '\u0301'];

function randomNames(count, pieces, seed) {
  let state = seed;
  const next = (limit) => {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    return state % limit;
  };
  return Array.from({ length: count }, () => Array.from({ length: 1 + next(6) }, () => pieces[next(pieces.length)]).join(''));
}

// Indices in the collator's order, equal names in the order they are given.
function collatorOrder(names, collator) {
  return Array.from(names.keys()).sort((a, b) => collator.compare(names[a], names[b]) || a - b);
}

for (const languages of [['en-US'], ['de-DE'], ['C'], [], ['cs'], ['da'], ['tr'], ['sv']]) {
  test(`sorts names to the collator's order, equal names as listed (languages ${JSON.stringify(languages)})`, () => {
    const { nameOrder, NameSorter } = loadListing(languages);
    const collator = nameOrder();
    const sorter = new NameSorter(collator);
    for (const [what, pieces] of [
      ['ASCII names', ASCII_PIECES],
      ['names of any characters', [...ASCII_PIECES, ...OTHER_PIECES]],
    ]) {
      const names = [...randomNames(2000, pieces, 20261214), 'file02', 'File2', 'file2', 'README', 'readme'];
      const sorted = sorter.sort(names);
      const [order, groups] = [[...sorted.order], [...sorted.groups]];
      assert.deepEqual(order, collatorOrder(names, collator), what);
      const misgrouped = order.slice(1).filter((index, position) => {
        const previous = order[position];
        return (collator.compare(names[previous], names[index]) === 0) !== (groups[previous] === groups[index]);
      });
      assert.deepEqual(misgrouped, [], `${what}: equal names share a group, others do not`);
    }
  });
}

// The keys alone must give the collator's order for the names most folders hold; where they did
// not, every sort would fall back to the collator and be several times slower.
for (const languages of [['en-US'], ['de-DE'], ['C']]) {
  test(`keys Latin names in the collator's order (languages ${JSON.stringify(languages)})`, () => {
    const { nameOrder, NameSorter } = loadListing(languages);
    const collator = nameOrder();
    const sorter = new NameSorter(collator);
    const names = randomNames(2000, [...ASCII_PIECES, 'é', 'Ä', 'ü', 'È', 'ñ'], 4242);
    names.push('IMG_0001.JPG', 'IMG_1.jpg', 'img_20.jpg');
    const keys = names.map((name) => sorter.key(name));
    assert.deepEqual(names.filter((name, index) => keys[index] === null), [], 'every name has a key');
    const byKey = Array.from(names.keys()).sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : 0));
    const outOfOrder = byKey
      .slice(1)
      .map((index, position) => [names[byKey[position]], names[index]])
      .filter(([before, after]) => collator.compare(before, after) > 0);
    assert.deepEqual(outOfOrder, []);
  });
}

test("links the zip of the page's own folder, its identifier encoded", () => {
  const { zipAddress } = loadListing(['en']);
  for (const [search, address] of [
    ['', '/?cmd=zip&id='],
    ['?cmd=list', '/?cmd=zip&id='],
    ['?cmd=list&id=', '/?cmd=zip&id='],
    ['?cmd=list&id=5F0B8E21-93C4-4D7A-A1B2-0C3D4E5F6A7B', '/?cmd=zip&id=5F0B8E21-93C4-4D7A-A1B2-0C3D4E5F6A7B'],
    ['?id=A&id=B', '/?cmd=zip&id=A'],
    ['?id=a%26cmd%3Dview', '/?cmd=zip&id=a%26cmd%3Dview'],
    ['?id=%C3%A4+b%2F%23', '/?cmd=zip&id=%C3%A4%20b%2F%23'],
  ]) {
    assert.equal(zipAddress(search), address, search);
  }
});
