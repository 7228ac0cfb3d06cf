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

/**
 * Sets an element's text only when it differs: a refresh that finds nothing
 * new leaves the DOM alone, so the web process has no style or layout to redo.
 * @param {HTMLElement} node
 * @param {string} text
 * @returns {void}
 */
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

/** @type {WeakMap<HTMLElement, {html: string, serialized: string}>} */
const lastHtml = new WeakMap();

/**
 * Sets an element's markup (already escaped by the caller) only when it
 * differs from what is there: the same markup as this function last wrote,
 * with nothing else having changed the element since, is left alone.
 * @param {HTMLElement} node
 * @param {string} html
 * @returns {void}
 */
export function setHtml(node, html) {
  const last = lastHtml.get(node);
  if (last && last.html === html && node.innerHTML === last.serialized) return;
  node.innerHTML = html;
  lastHtml.set(node, { html, serialized: node.innerHTML });
}
