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
 * Pages of 10,000 entries stay responsive: the keys are taken from the rows once per sort, the
 * existing row nodes are moved in one append, and filtering only toggles `hidden` on the rows
 * whose state changes. Both happen while the table body is out of the document: in it, every
 * row moved or hidden would make the engine restyle all rows after it (the stripes depend on
 * each row's position), which for 10,000 rows takes seconds. A filtered table loses its
 * stripes (class qm-filtered), since hidden rows still count for them.
 *
 * The uploader swaps in a fresh table after an upload; the sort and the filter then apply to
 * that one. No libraries, no build step.
 */
(() => {
  'use strict';

  const ZIP_LINK_TEXT = 'Download folder as zip';
  const NAME_ORDER = nameOrder();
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

  function compareNumbers(a, b) {
    return a < b ? -1 : a > b ? 1 : 0;
  }

  // In the order of the heads: each column's key and how two keys compare.
  const COLUMNS = [
    { key: nameOf, compare: NAME_ORDER.compare },
    { key: sizeOf, compare: compareNumbers },
    { key: modifiedOf, compare: compareNumbers },
  ];

  // ---- one table -------------------------------------------------------------------------------

  // The rows of one server table with what sorting and filtering need of each, taken once.
  class Listing {
    constructor(table) {
      this.table = table;
      this.body = table.tBodies[0];
      this.rows = this.body ? Array.from(this.body.rows) : [];
      this.serverOrder = new Map(this.rows.map((row, index) => [row, index]));
      this.names = new Map(this.rows.map((row) => [row, nameOf(row)]));
      // Names on disk may be decomposed where typed text is composed.
      this.searchNames = new Map(this.rows.map((row) => [row, this.names.get(row).normalize('NFC').toLowerCase()]));
    }

    get heads() {
      const headRow = this.table.tHead && this.table.tHead.rows[0];
      return headRow ? Array.from(headRow.cells) : [];
    }

    // Orders the rows by the column; equal keys by name, then as the server sent them.
    sort(columnIndex, direction) {
      if (!this.body) return;
      const column = COLUMNS[columnIndex];
      const sign = direction === 'descending' ? -1 : 1;
      const keyed = this.rows.map((row) => ({
        row,
        key: column.key(row),
        name: this.names.get(row),
        index: this.serverOrder.get(row),
      }));
      keyed.sort(
        (a, b) =>
          sign * column.compare(a.key, b.key) ||
          (columnIndex === 0 ? 0 : NAME_ORDER.compare(a.name, b.name)) ||
          a.index - b.index,
      );
      this.whileDetached(() => {
        const moved = document.createDocumentFragment();
        for (const { row } of keyed) moved.appendChild(row);
        this.body.appendChild(moved);
      });
      this.rows = keyed.map(({ row }) => row);
    }

    // Hides the rows whose name lacks the text; returns how many are shown.
    filter(text) {
      const wanted = text.normalize('NFC').toLowerCase();
      const changed = [];
      let shown = 0;
      for (const row of this.rows) {
        const hide = wanted !== '' && !this.searchNames.get(row).includes(wanted);
        if (row.hidden !== hide) changed.push(row);
        if (!hide) shown += 1;
      }
      if (changed.length > 0) {
        this.whileDetached(() => {
          for (const row of changed) row.hidden = !row.hidden;
        });
      }
      return shown;
    }

    // Runs `change` on the table body out of the document, then puts the body back in place.
    whileDetached(change) {
      const { body } = this;
      const parent = body.parentNode;
      const next = body.nextSibling;
      if (parent) parent.removeChild(body);
      try {
        change();
      } finally {
        if (parent) parent.insertBefore(body, next);
      }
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
      this.listing = new Listing(table);
      this.listing.heads.forEach((head, index) => {
        if (index >= COLUMNS.length) return;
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
      this.listing.table.classList.toggle('qm-filtered', shown < total);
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
