// Element lookups for the static document; every id used here exists in index.html.

/**
 * @param {string} id
 * @returns {HTMLElement}
 */
export function $(id) {
  const el = document.getElementById(id);
  if (!el) throw new Error('the page has no #' + id);
  return el;
}

/**
 * @param {string} id
 * @returns {HTMLInputElement}
 */
export function input(id) {
  return /** @type {HTMLInputElement} */ ($(id));
}

/**
 * @param {string} id
 * @returns {HTMLButtonElement}
 */
export function button(id) {
  return /** @type {HTMLButtonElement} */ ($(id));
}

/**
 * Shows or hides an element with the hidden attribute.
 * @param {HTMLElement} el
 * @param {boolean} shown
 * @returns {void}
 */
export function show(el, shown) {
  el.hidden = !shown;
}

/**
 * A new element with an optional class and text (text, never markup).
 * @param {string} tag
 * @param {string} [cls]
 * @param {string} [text]
 * @returns {HTMLElement}
 */
export function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text != null) node.textContent = text;
  return node;
}
