// Icons the page carries itself, as inline SVG drawn in the text's colour at
// the text's size. A symbol character that no installed font has draws as an
// empty box (Debian's default fonts lack "⧉" and "ⓘ"), so marks that are not
// emoji or common punctuation come from here.

const SVG_NS = 'http://www.w3.org/2000/svg';

/**
 * Each icon's shapes inside a 16 × 16 box, stroked at 1.5 px unless a shape
 * says otherwise.
 * @type {Record<string, Array<[string, Record<string, string | number>]>>}
 */
const SHAPES = {
  // Two overlapping frames: a conversation of several people.
  group: [
    ['rect', { x: 1.75, y: 1.75, width: 8.5, height: 8.5, rx: 1.5 }],
    ['path', { d: 'M5.75 10.25v2.5a1.5 1.5 0 0 0 1.5 1.5h5.5a1.5 1.5 0 0 0 1.5-1.5v-5.5a1.5 1.5 0 0 0-1.5-1.5h-2.5' }],
  ],
  // A ringed "i": a notice, not a message.
  info: [
    ['circle', { cx: 8, cy: 8, r: 6.25 }],
    ['path', { d: 'M8 7.25v4' }],
    ['circle', { cx: 8, cy: 4.9, r: 0.95, fill: 'currentColor', stroke: 'none' }],
  ],
  // A window with its right-hand pane: the context pane's toggle.
  pane: [
    ['rect', { x: 1.75, y: 2.25, width: 12.5, height: 11.5, rx: 1.5 }],
    ['path', { d: 'M9.75 2.25v11.5' }],
  ],
};

/** @typedef {keyof typeof SHAPES} IconName */

/**
 * The attributes of the outer element (decorative: hidden from assistive
 * technology, never focusable; the text beside it carries the meaning).
 * @param {string} name
 * @returns {Record<string, string>}
 */
function rootAttrs(name) {
  return {
    class: 'ico ico-' + name, viewBox: '0 0 16 16', width: '16', height: '16', fill: 'none', stroke: 'currentColor',
    'stroke-width': '1.5', 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true', focusable: 'false',
  };
}

/**
 * @param {string} name
 * @returns {Array<[string, Record<string, string | number>]>}
 */
function shapesOf(name) {
  const shapes = SHAPES[name];
  if (!shapes) throw new Error('no icon named ' + name);
  return shapes;
}

/**
 * An icon as an element.
 * @param {IconName} name
 * @returns {SVGSVGElement}
 */
export function icon(name) {
  const svg = /** @type {SVGSVGElement} */ (document.createElementNS(SVG_NS, 'svg'));
  for (const [k, v] of Object.entries(rootAttrs(name))) svg.setAttribute(k, v);
  for (const [tag, attrs] of shapesOf(name)) {
    const shape = document.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs)) shape.setAttribute(k, String(v));
    svg.append(shape);
  }
  return svg;
}

/**
 * @param {Record<string, string | number>} attrs
 * @returns {string}
 */
function attrText(attrs) {
  return Object.entries(attrs).map(([k, v]) => ' ' + k + '="' + String(v) + '"').join('');
}

/**
 * The same icon as markup, for views that draw with innerHTML. Every value is
 * the page's own constant, so nothing here needs escaping.
 * @param {IconName} name
 * @returns {string}
 */
export function iconHTML(name) {
  const inner = shapesOf(name).map(([tag, attrs]) => '<' + tag + attrText(attrs) + '/>').join('');
  return '<svg' + attrText(rootAttrs(name)) + '>' + inner + '</svg>';
}
