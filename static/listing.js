/*
 * QM WebAccess listing: the folder page's table sorted by a column, narrowed by a filter, and a
 * link that takes the whole folder as one zip.
 *
 * The server sends the rows in the file system's order and its table is plain HTML, so all of
 * this is added here, on the page: each column head becomes a button (click, Enter or Space)
 * that sorts by that column, ascending and then descending, with aria-sort on the head; a
 * filter field above the table hides the rows whose name does not contain the typed text; a
 * line says how many rows are shown. The first view keeps the server's order.
 *
 * Pages of 10,000 entries stay responsive. Each column's keys and each order are worked out
 * once per table and kept: names by string keys in place of a collator call per comparison (see
 * NameSorter), sizes and times as numbers; a second activation of a head turns the order it
 * already has around, run by run of equal keys. The body then holds the rows of that order
 * whose names hold the filter's text, the others being out of the document, so the stripes
 * stay even; of more than a few hundred rows only those near the view (see RowWindow).
 *
 * The uploader swaps in a fresh table after an upload; the sort and the filter then apply to
 * that one. No libraries, no build step.
 */
(() => {
  'use strict';

  const ZIP_LINK_TEXT = 'Download folder as zip';
  const COUNT_FORMAT = new Intl.NumberFormat('en-US');
  // The server writes times as year-month-day hour:minute:second, every field but the year
  // with two digits; the year may have fewer or more than four.
  const MODIFIED_TIME = /^(\d+)-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)$/;

  // Natural and case-insensitive: "file2" before "file10", "Apple" beside "apple", in the
  // order of the person's languages. A browser started in the POSIX locale (WebKitGTK is one)
  // names its language "C", which is no language tag, and would by default sort every capital
  // before every small letter; English order serves then.
  function nameOrder() {
    const options = { numeric: true, sensitivity: 'base' };
    let preferred = null;
    try {
      preferred = new Intl.Collator(navigator.languages, options);
    } catch (error) {
      preferred = null;
    }
    const caseless = preferred && preferred.compare('a', 'A') === 0 && preferred.compare('a', 'B') < 0;
    return caseless ? preferred : new Intl.Collator('en', options);
  }

  // ---- what a row holds ----------------------------------------------------------------------

  function nameOf(row) {
    const link = row.cells[0] && row.cells[0].querySelector('a');
    return link ? link.textContent : '';
  }

  // Folders show "[FOLDER]" and have no size: they sort as smaller than any file.
  function sizeOf(row) {
    const bytes = row.cells[1] && row.cells[1].querySelector('[data-bytes]');
    return bytes ? Number(bytes.getAttribute('data-bytes')) : -1;
  }

  // The listed time as one number that orders like the time; no time (a virtual folder) is
  // older than any.
  function timeKey(text) {
    const found = MODIFIED_TIME.exec(text.trim());
    if (!found) return -Infinity;
    const [year, month, day, hour, minute, second] = found.slice(1).map(Number);
    return ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
  }

  function modifiedOf(row) {
    return timeKey(row.cells[2] ? row.cells[2].textContent : '');
  }

  // ---- the order of names -----------------------------------------------------------------

  const DIGIT_ZERO = 0x30;
  const DIGIT_NINE = 0x39;
  const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;
  const COMBINING_MARK = /\p{M}/gu;

  function isDigit(code) {
    return code >= DIGIT_ZERO && code <= DIGIT_NINE;
  }

  // Sorts names in a collator's order without calling it for every comparison: a collator's
  // compare costs about a microsecond, and 10,000 names take some 130,000 comparisons. Most
  // names get a key whose plain string order is meant to be the collator's: every ASCII
  // character becomes a code for its place in the collator's own order of single characters
  // (so "a" and "A" get one code, and a language's alphabet is kept), accents are dropped
  // (they do not count for the collator either), and a run of digits becomes its length
  // without leading zeros and then the digits, so that "2" comes before "10". Names with other
  // characters ("ß", "Ω", symbols) are sorted by the collator and merged in. Such keys cannot
  // know every language's rules ("ch" as one letter in Czech), so the result is checked with
  // the collator, one comparison per neighbour: if any pair is out of its order, the names are
  // sorted again with the collator alone.
  class NameSorter {
    constructor(collator) {
      this.collator = collator;
      this.codes = characterCodes(collator);
      this.digitCode = this.codes[DIGIT_ZERO];
    }

    // The name's key, or null if it holds a character outside ASCII after its accents are
    // dropped.
    key(name) {
      const text = PRINTABLE_ASCII.test(name) ? name : name.normalize('NFD').replace(COMBINING_MARK, '').toLowerCase();
      let key = '';
      let i = 0;
      while (i < text.length) {
        const code = text.charCodeAt(i);
        if (code >= this.codes.length) return null;
        if (isDigit(code)) {
          let start = i;
          while (start < text.length && text.charCodeAt(start) === DIGIT_ZERO) start += 1;
          let end = start;
          while (end < text.length && isDigit(text.charCodeAt(end))) end += 1;
          key += this.digitCode + String.fromCharCode(end - start) + text.slice(start, end);
          i = end;
        } else {
          key += this.codes[code];
          i += 1;
        }
      }
      return key;
    }

    // The indices of `names` in the collator's order, names it finds equal in the order they
    // are given; and for each name the place of its group of equal names in that order.
    sort(names) {
      const byCollator = (a, b) => this.collator.compare(names[a], names[b]) || a - b;
      let order = this.sortByKeys(names, byCollator);
      let equalToPrevious = this.neighbours(names, order);
      if (!equalToPrevious) {
        order.sort(byCollator);
        equalToPrevious = this.neighbours(names, order);
      }
      keepGivenOrderAmongEquals(order, equalToPrevious);
      const groups = new Int32Array(names.length);
      let group = -1;
      order.forEach((index, position) => {
        if (!equalToPrevious[position]) group += 1;
        groups[index] = group;
      });
      return { order, groups };
    }

    sortByKeys(names, byCollator) {
      const keys = names.map((name) => this.key(name));
      const keyed = [];
      const others = [];
      keys.forEach((key, index) => (key === null ? others : keyed).push(index));
      keyed.sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : a - b));
      if (others.length === 0) return keyed;
      return merge(keyed, others.sort(byCollator), byCollator);
    }

    // Which names in `order` the collator finds equal to the one before; null if a pair is
    // out of the collator's order.
    neighbours(names, order) {
      const equalToPrevious = new Uint8Array(order.length);
      for (let position = 1; position < order.length; position += 1) {
        const compared = this.collator.compare(names[order[position - 1]], names[order[position]]);
        if (compared > 0) return null;
        equalToPrevious[position] = compared === 0 ? 1 : 0;
      }
      return equalToPrevious;
    }
  }

  function merge(first, second, compare) {
    const merged = [];
    let i = 0;
    let j = 0;
    while (i < first.length && j < second.length) merged.push(compare(first[i], second[j]) <= 0 ? first[i++] : second[j++]);
    while (i < first.length) merged.push(first[i++]);
    while (j < second.length) merged.push(second[j++]);
    return merged;
  }

  // One code per ASCII character, in the collator's order of the characters taken one by
  // one: equal characters share a code, and characters it ignores have none. All digits take
  // the place of zero, since runs of them are compared by their value.
  function characterCodes(collator) {
    const codes = new Array(0x80).fill('');
    const counted = [];
    for (let code = 0; code < codes.length; code += 1) {
      const character = String.fromCharCode(code);
      if (collator.compare('a', `a${character}`) !== 0 && !(isDigit(code) && code !== DIGIT_ZERO)) counted.push(character);
    }
    counted.sort(collator.compare);
    let rank = 0;
    counted.forEach((character, index) => {
      if (index > 0 && collator.compare(counted[index - 1], character) !== 0) rank += 1;
      codes[character.charCodeAt(0)] = String.fromCharCode(1 + rank);
    });
    for (let code = DIGIT_ZERO + 1; code <= DIGIT_NINE; code += 1) codes[code] = codes[DIGIT_ZERO];
    return codes;
  }

  // Sorts each run of equal names in `order` by index, as the server listed them.
  function keepGivenOrderAmongEquals(order, equalToPrevious) {
    let start = 0;
    while (start < order.length) {
      let end = start + 1;
      while (end < order.length && equalToPrevious[end]) end += 1;
      if (end - start > 1) {
        const run = order.slice(start, end).sort((a, b) => a - b);
        run.forEach((index, offset) => {
          order[start + offset] = index;
        });
      }
      start = end;
    }
  }

  // Every sort orders by name first, which for 10,000 names takes a tenth of a second: a long
  // list has it worked out while the page waits for the visitor. WebKit has no idle callback.
  function whenIdle(work) {
    if (window.requestIdleCallback) window.requestIdleCallback(work, { timeout: 2000 });
    else setTimeout(work, 0);
  }

  // ---- the rows in the body -------------------------------------------------------------------

  // Longer lists keep only the rows near the view in the document.
  const ALL_ROWS_UP_TO = 500;
  // Until the rows shown have been measured: the height the stylesheet gives a row of one line.
  const ROW_HEIGHT_GUESS = 40;
  const MIN_ROWS_PER_SCREEN = 10;

  // Puts a list of rows into a table body. A short list goes in whole. Of a long one only the
  // rows in view and a screenful on either side are in the document, the padding of the body
  // standing in for the rest at the rows' mean height, and the rows follow the scrolling: the
  // engines restyle and lay out every row of a body on any change to it, which for 10,000 rows
  // takes half a second in Chromium and two in WebKit, so a sort or a filter froze the page that
  // long. Assistive technology still learns the full count from aria-rowcount and aria-rowindex.
  class RowWindow {
    constructor(table) {
      this.table = table;
      this.body = table.tBodies[0];
      this.rows = [];
      this.start = 0;
      this.end = 0;
      this.padding = 0;
      this.rowHeight = ROW_HEIGHT_GUESS;
      this.following = false;
      this.frame = 0;
      this.onViewChange = () => {
        if (!this.frame) this.frame = requestAnimationFrame(() => this.follow());
      };
    }

    // Takes over the rows as the server sent them, if they are too many to keep; says whether
    // it did.
    adopt(rows) {
      if (rows.length <= ALL_ROWS_UP_TO) return false;
      this.show(rows);
      return true;
    }

    show(rows) {
      this.rows = rows;
      this.table.setAttribute('aria-rowcount', String(rows.length + 1));
      this.follows(rows.length > ALL_ROWS_UP_TO);
      if (!this.following) this.place(0, rows.length);
      else this.place(...this.around(this.firstInView()));
    }

    // Stops following the view, for a table that has left the page.
    stop() {
      this.follows(false);
    }

    follows(yes) {
      if (yes === this.following) return;
      this.following = yes;
      for (const event of ['scroll', 'resize']) {
        if (yes) window.addEventListener(event, this.onViewChange, { passive: true });
        else window.removeEventListener(event, this.onViewChange);
      }
    }

    // Moves the rows along once the view comes within half a screen of either end.
    follow() {
      this.frame = 0;
      if (!this.following) return;
      this.measureRows();
      const first = this.firstInView();
      const screen = this.rowsPerScreen();
      const nearStart = this.start > 0 && first - this.start < screen / 2;
      const nearEnd = this.end < this.rows.length && this.end - (first + screen) < screen / 2;
      if (nearStart || nearEnd) this.place(...this.around(first));
    }

    measureRows() {
      const count = this.end - this.start;
      const height = this.body.getBoundingClientRect().height - this.padding;
      if (count > 0 && height > 0) this.rowHeight = height / count;
    }

    // At least a few rows, for a page that is not on the screen yet (no height at all).
    rowsPerScreen() {
      return Math.max(MIN_ROWS_PER_SCREEN, Math.ceil(window.innerHeight / this.rowHeight));
    }

    firstInView() {
      const above = -this.body.getBoundingClientRect().top;
      return Math.min(this.rows.length, Math.max(0, Math.floor(above / this.rowHeight)));
    }

    // A screenful before the view and one after it; the first at an even place, so that the
    // stripes of the rows stay where they are.
    around(first) {
      const screen = this.rowsPerScreen();
      const start = Math.max(0, first - screen) & ~1;
      return [start, Math.min(this.rows.length, first + 2 * screen)];
    }

    place(start, end) {
      // A link taken out of the document loses the focus, even when it is put back at once.
      const focused = this.body.contains(document.activeElement) ? document.activeElement : null;
      // All rows leave in one step: taken out one by one, each would make the engine restyle
      // every row after it (the stripes depend on each row's position).
      this.body.textContent = '';
      const placed = document.createDocumentFragment();
      for (let index = start; index < end; index += 1) {
        const row = this.rows[index];
        if (this.following) row.setAttribute('aria-rowindex', String(index + 2));
        else row.removeAttribute('aria-rowindex');
        placed.appendChild(row);
      }
      const above = start * this.rowHeight;
      const below = (this.rows.length - end) * this.rowHeight;
      this.body.style.paddingTop = above > 0 ? `${above}px` : '';
      this.body.style.paddingBottom = below > 0 ? `${below}px` : '';
      this.body.appendChild(placed);
      if (focused && this.body.contains(focused)) focused.focus({ preventScroll: true });
      this.start = start;
      this.end = end;
      this.padding = above + below;
      // The rows placed may be taller or shorter than the mean so far: look again once they
      // are laid out, so that the view settles on the rows it should show.
      if (this.following) this.onViewChange();
    }
  }

  // ---- one table -------------------------------------------------------------------------------

  const COLUMN_NAME = 0;
  const COLUMN_SIZE = 1;
  const COLUMN_COUNT = 3;

  // The rows of one server table, and what sorting and filtering need of them, each worked
  // out once, when first needed: the rows' names, each column's keys and each order shown. The
  // uploader swaps in a fresh table after an upload, which gets a Listing of its own.
  class Listing {
    constructor(table, nameSorter) {
      this.table = table;
      this.nameSorter = nameSorter;
      this.window = new RowWindow(table);
      // In the server's order; an order is a list of indices into it.
      this.rows = table.tBodies[0] ? Array.from(table.tBodies[0].rows) : [];
      this.names = null;
      this.searchNames = null;
      this.byName = null;
      this.keys = new Array(COLUMN_COUNT).fill(null);
      this.orders = new Map();
      // What the body shows: the rows of an order whose names hold a text. A table as the
      // server sent it is in no order of ours and holds every row.
      this.order = null;
      this.wanted = '';
      this.shown = this.rows.length;
      if (this.table.tBodies[0] && this.window.adopt(this.rows)) whenIdle(() => this.nameSorted());
    }

    get heads() {
      const headRow = this.table.tHead && this.table.tHead.rows[0];
      return headRow ? Array.from(headRow.cells) : [];
    }

    // Orders the rows by the column; equal keys by name, then as the server sent them, in
    // either direction.
    sort(columnIndex, direction) {
      const order = this.sortedOrder(columnIndex, direction);
      if (order === this.order) return;
      this.order = order;
      this.show();
    }

    // Leaves out the rows whose name lacks the text; returns how many are shown.
    filter(text) {
      // Names on disk may be decomposed where typed text is composed.
      const wanted = text.normalize('NFC').toLowerCase();
      if (wanted !== this.wanted) {
        this.wanted = wanted;
        this.show();
      }
      return this.shown;
    }

    show() {
      if (!this.table.tBodies[0]) return;
      const order = this.order || this.rows.map((row, index) => index);
      const shown = this.wanted === '' ? order : order.filter((index) => this.searchName(index).includes(this.wanted));
      this.shown = shown.length;
      this.window.show(shown.map((index) => this.rows[index]));
    }

    sortedOrder(columnIndex, direction) {
      const name = `${columnIndex} ${direction}`;
      if (!this.orders.has(name)) {
        const order =
          direction === 'ascending'
            ? this.ascendingOrder(columnIndex)
            : this.descendingOrder(columnIndex, this.sortedOrder(columnIndex, 'ascending'));
        this.orders.set(name, order);
      }
      return this.orders.get(name);
    }

    ascendingOrder(columnIndex) {
      const byName = this.nameSorted().order;
      if (columnIndex === COLUMN_NAME) return byName;
      const keys = this.columnKeys(columnIndex);
      // The sort is stable: rows of equal keys stay in name order.
      return byName.slice().sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : 0));
    }

    // The ascending order with its runs of equal keys in reverse order, each run still in name
    // order and then the server's, as ascending has it.
    descendingOrder(columnIndex, ascending) {
      const keys = this.columnKeys(columnIndex);
      const descending = [];
      let end = ascending.length;
      while (end > 0) {
        let start = end - 1;
        while (start > 0 && keys[ascending[start - 1]] === keys[ascending[end - 1]]) start -= 1;
        for (let position = start; position < end; position += 1) descending.push(ascending[position]);
        end = start;
      }
      return descending;
    }

    // Each row's key for the column, by index; a name's key is the place of its group of equal
    // names in name order.
    columnKeys(columnIndex) {
      if (!this.keys[columnIndex]) {
        if (columnIndex === COLUMN_NAME) this.keys[columnIndex] = this.nameSorted().groups;
        else this.keys[columnIndex] = Float64Array.from(this.rows, columnIndex === COLUMN_SIZE ? sizeOf : modifiedOf);
      }
      return this.keys[columnIndex];
    }

    nameSorted() {
      if (!this.byName) this.byName = this.nameSorter.sort(this.rowNames());
      return this.byName;
    }

    rowNames() {
      if (!this.names) this.names = this.rows.map(nameOf);
      return this.names;
    }

    searchName(index) {
      if (!this.searchNames) this.searchNames = this.rowNames().map((name) => name.normalize('NFC').toLowerCase());
      return this.searchNames[index];
    }
  }

  // ---- the page --------------------------------------------------------------------------------

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // The zip of the folder this page shows: the page's own identifier, empty for the root.
  function zipAddress(pageSearch) {
    const id = new URLSearchParams(pageSearch).get('id') || '';
    return `/?cmd=zip&id=${encodeURIComponent(id)}`;
  }

  function describeCount(shown, total) {
    return `Showing ${COUNT_FORMAT.format(shown)} of ${COUNT_FORMAT.format(total)}`;
  }

  class ListingControls {
    constructor(table) {
      this.sortColumn = -1;
      this.direction = 'ascending';
      this.nameSorter = new NameSorter(nameOrder());
      this.listing = null;
      this.buildTools(table);
      this.adopt(table);
      this.watchForNewTable(table.parentNode);
    }

    buildTools(table) {
      const tools = element('div', 'qm-list-tools');
      const zip = element('a', 'qm-zip-link', ZIP_LINK_TEXT);
      zip.href = zipAddress(window.location.search);
      const filterLabel = element('label', 'qm-filter');
      filterLabel.append(element('span', '', 'Filter by name'));
      this.filterInput = element('input');
      this.filterInput.type = 'search';
      this.filterInput.autocomplete = 'off';
      this.filterInput.spellcheck = false;
      this.filterInput.addEventListener('input', () => this.applyFilter());
      filterLabel.append(this.filterInput);
      tools.append(zip, filterLabel);
      this.countLine = element('p', 'qm-filter-count');
      this.countLine.setAttribute('aria-live', 'polite');
      table.before(tools, this.countLine);
    }

    // Takes over a table from the server: buttons in its heads, the current sort and filter.
    adopt(table) {
      if (this.listing) this.listing.window.stop();
      this.listing = new Listing(table, this.nameSorter);
      this.listing.heads.forEach((head, index) => {
        if (index >= COLUMN_COUNT) return;
        const button = element('button', 'qm-sort', head.textContent);
        button.type = 'button';
        button.addEventListener('click', () => this.sortBy(index));
        head.textContent = '';
        head.append(button);
      });
      if (this.sortColumn >= 0) this.showSort();
      this.applyFilter();
    }

    // The uploader replaces the whole table after an upload.
    watchForNewTable(container) {
      if (!container) return;
      new MutationObserver(() => {
        const table = container.querySelector(':scope > table.styled-table');
        if (table && table !== this.listing.table) this.adopt(table);
      }).observe(container, { childList: true });
    }

    sortBy(index) {
      this.direction = index === this.sortColumn && this.direction === 'ascending' ? 'descending' : 'ascending';
      this.sortColumn = index;
      this.showSort();
    }

    showSort() {
      this.listing.sort(this.sortColumn, this.direction);
      this.listing.heads.forEach((head, index) => {
        if (index === this.sortColumn) head.setAttribute('aria-sort', this.direction);
        else head.removeAttribute('aria-sort');
      });
    }

    applyFilter() {
      const shown = this.listing.filter(this.filterInput.value);
      const total = this.listing.rows.length;
      this.countLine.textContent = describeCount(shown, total);
    }
  }

  function start() {
    const table = document.querySelector('main table.styled-table');
    if (table) new ListingControls(table);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
