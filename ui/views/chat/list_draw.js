// Incremental drawing of a long list: each item is the HTML of exactly one
// element, and a redraw touches only the items from the first one that
// differs. The DOM ends up exactly as a whole redraw would leave it, while a
// poll that changed nothing leaves it alone. A window onto a longer list
// (the thread) names each item by a key, so that items added or dropped at
// either end leave the others' elements where they are.

/** @type {WeakMap<Element, {owner: string, items: string[], keys: string[] | null}>} */
const drawn = new WeakMap();

/**
 * Draws `items` into `list`. `owner` names what is shown (a conversation);
 * a different owner, or a list changed behind our back, is drawn whole.
 * @param {HTMLElement} list
 * @param {string} owner
 * @param {string[]} items
 * @returns {{fresh: boolean, changed: boolean}}
 */
export function drawItems(list, owner, items) {
  const prev = drawn.get(list);
  const same = Boolean(prev && !prev.keys && prev.owner === owner && list.children.length === prev.items.length);
  drawn.set(list, { owner, items, keys: null });
  if (!same || !prev) {
    list.innerHTML = items.join('');
    return { fresh: true, changed: true };
  }
  const old = prev.items;
  const n = Math.min(old.length, items.length);
  let keep = 0;
  while (keep < n && old[keep] === items[keep]) keep++;
  if (keep === old.length && keep === items.length) return { fresh: false, changed: false };
  while (list.children.length > keep) /** @type {Element} */ (list.lastElementChild).remove();
  if (keep < items.length) list.insertAdjacentHTML('beforeend', items.slice(keep).join(''));
  return { fresh: false, changed: true };
}

/**
 * Draws `items`, each named by the key at the same place in `keys` (unique,
 * in the order the items stand): an element whose key and HTML stay is kept,
 * the others are removed or inserted where they belong.
 * @param {HTMLElement} list
 * @param {string} owner
 * @param {string[]} items
 * @param {string[]} keys
 * @returns {{fresh: boolean, changed: boolean}}
 */
export function drawKeyed(list, owner, items, keys) {
  const prev = drawn.get(list);
  drawn.set(list, { owner, items, keys });
  if (!prev || !prev.keys || prev.owner !== owner || list.children.length !== prev.items.length) {
    list.innerHTML = items.join('');
    return { fresh: true, changed: true };
  }
  const oldKeys = prev.keys;
  const oldItems = prev.items;
  if (oldKeys.length === keys.length && oldKeys.every((k, i) => k === keys[i] && oldItems[i] === items[i])) {
    return { fresh: false, changed: false };
  }
  const at = new Map(keys.map((k, i) => [k, i]));
  const kids = Array.from(list.children);
  /** @type {Array<[number, Element]>} */
  const kept = [];
  for (let i = 0; i < oldKeys.length; i++) {
    const j = at.get(oldKeys[i]);
    if (j !== undefined && items[j] === oldItems[i] && (kept.length === 0 || kept[kept.length - 1][0] < j)) kept.push([j, kids[i]]);
    else kids[i].remove();
  }
  let k = 0;
  for (let j = 0; j < items.length;) {
    if (k < kept.length && kept[k][0] === j) {
      k++;
      j++;
      continue;
    }
    const stop = k < kept.length ? kept[k][0] : items.length;
    const html = items.slice(j, stop).join('');
    if (k < kept.length) kept[k][1].insertAdjacentHTML('beforebegin', html);
    else list.insertAdjacentHTML('beforeend', html);
    j = stop;
  }
  return { fresh: false, changed: true };
}

/**
 * Replaces the list with one note (an error, an empty state) and forgets
 * what was drawn, so the next draw is whole.
 * @param {HTMLElement} list
 * @param {string} html
 * @returns {void}
 */
export function drawNote(list, html) {
  drawn.delete(list);
  list.innerHTML = html;
}

/**
 * Forgets what was drawn without touching the list.
 * @param {HTMLElement} list
 * @returns {void}
 */
export function forgetDrawn(list) {
  drawn.delete(list);
}
