// DOM pieces shared by the list views whose rows are whole-row buttons
// (contacts, received files): text spans, the one dim row, the current mark.

/**
 * A span holding text (never markup).
 * @param {string} cls
 * @param {string} content
 * @returns {HTMLSpanElement}
 */
export function textSpan(cls, content) {
  const el = document.createElement('span');
  el.className = cls;
  el.textContent = content;
  return el;
}

/**
 * The single dim row a list shows when it is empty or failed.
 * @param {string} cls
 * @param {string} message
 * @returns {HTMLLIElement}
 */
export function dimRow(cls, message) {
  const li = document.createElement('li');
  li.className = cls + ' dim';
  li.textContent = message;
  return li;
}

/**
 * A list item holding one row button that calls `onPick` when chosen.
 * @param {string} cls         the button's class
 * @param {string} key         kept in data-key; marks the row current when it equals `current`
 * @param {string | null} current
 * @param {() => void} onPick
 * @returns {{li: HTMLLIElement, row: HTMLButtonElement}}
 */
export function rowItem(cls, key, current, onPick) {
  const li = document.createElement('li');
  const row = document.createElement('button');
  row.type = 'button';
  row.className = cls;
  row.dataset.key = key;
  if (current === key) row.setAttribute('aria-current', 'true');
  row.addEventListener('click', onPick);
  li.append(row);
  return { li, row };
}

/**
 * Moves the current mark to the row whose data-key is `key`.
 * @param {HTMLElement} list
 * @param {string} key
 * @returns {void}
 */
export function markCurrent(list, key) {
  for (const el of list.querySelectorAll('button[data-key]')) {
    if (/** @type {HTMLElement} */ (el).dataset.key === key) el.setAttribute('aria-current', 'true');
    else el.removeAttribute('aria-current');
  }
}

/**
 * Replaces a list's items; a row that had the keyboard focus keeps it when
 * the new items hold a row with the same key.
 * @param {HTMLElement} list
 * @param {HTMLElement[]} items
 * @returns {void}
 */
export function replaceRows(list, items) {
  const focused = document.activeElement;
  const key = focused instanceof HTMLElement && list.contains(focused) ? focused.dataset.key : undefined;
  list.replaceChildren(...items);
  if (key === undefined) return;
  for (const el of list.querySelectorAll('button[data-key]')) {
    if (/** @type {HTMLElement} */ (el).dataset.key === key) {
      /** @type {HTMLElement} */ (el).focus();
      return;
    }
  }
}
