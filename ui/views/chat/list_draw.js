// Incremental drawing of a long list: each item is the HTML of exactly one
// element, and a redraw touches only the items from the first one that
// differs. The DOM ends up exactly as a whole redraw would leave it, while a
// poll that changed nothing leaves it alone.

/** @type {WeakMap<Element, {owner: string, items: string[]}>} */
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
  const same = Boolean(prev && prev.owner === owner && list.children.length === prev.items.length);
  drawn.set(list, { owner, items });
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
