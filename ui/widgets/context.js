// The context pane on the right: the first view case that applies, else the
// identity cards. Below 1200 px of width it folds behind a toggle and opens
// over the main column on request, so a conversation keeps its width.
import { $ } from '../lib/dom.js';
import { esc, short } from '../format/format.js';
import { addEscapeFallback } from '../state/view_surface.js';
import { icon } from '../lib/icons.js';
import { S } from '../state/settings.js';
import { page } from '../state/state.js';
import { toast } from './toast.js';

export const NO_CODE = 'plim-····-··';

/**
 * A view's case for the pane: HTML (already escaped) or built nodes when it
 * applies, else null.
 * @typedef {() => string | Node | null} ContextCase
 */

/** @type {ContextCase[]} */
const cases = [];
/** @type {Array<() => string | null>} */
const leads = [];

/**
 * A view's case, tried in registration order; `first` puts it ahead of those
 * registered before it (a thread pane over the channel it belongs to).
 * @param {ContextCase} c
 * @param {{first?: boolean}} [where]
 * @returns {void}
 */
export function addContextCase(c, where = {}) {
  if (where.first) cases.unshift(c);
  else cases.push(c);
}

/**
 * A card (escaped HTML) placed before "My identity" when no case applies (e.g. a workspace).
 * @param {() => string | null} lead
 * @returns {void}
 */
export function addContextLead(lead) {
  leads.push(lead);
}

/**
 * One key-value row of a context card (both already escaped).
 * @param {string} key
 * @param {string} valueHtml
 * @param {string} [cls]
 * @returns {string}
 */
export function cxRow(key, valueHtml, cls = '') {
  return '<div class="cx-row"><span class="cx-k">' + esc(key) + '</span><span class="cx-v' +
    (cls ? ' ' + cls : '') + '">' + valueHtml + '</span></div>';
}

/**
 * @returns {string}
 */
function identityCards() {
  const code = page.myCode && page.myCode.code ? page.myCode.code : NO_CODE;
  const fp = page.myCode && page.myCode.fingerprint ? page.myCode.fingerprint : '';
  const agent = $('me-agent').textContent || '';
  let html = '<div class="cx-card"><div class="card-title"><span class="dot"></span>My identity</div>';
  html += cxRow('handle', S.me ? '@' + esc(S.me) : '—');
  html += cxRow('code', esc(code), 'gold');
  if (fp) html += cxRow('fingerprint', esc(fp), 'wrap');
  html += cxRow('agent', agent ? '<span title="' + esc(agent) + '">' + esc(short(agent, 14)) + '</span>' : '—');
  html += '</div>';
  html += '<div class="cx-card"><div class="card-title"><span class="dot"></span>Your messaging code</div>';
  html += '<button id="cx-code" class="cx-code" title="copy to clipboard">' + esc(code) + '</button>';
  html += '<p class="dim small">share it — people find you with it. Verify it out-of-band before sending money.</p></div>';
  return html;
}

/**
 * Redraws the context pane for the current tab and selection.
 * @returns {void}
 */
export function renderContext() {
  const body = $('cx-body');
  for (const c of cases) {
    const html = c();
    if (html != null) {
      if (typeof html === 'string') body.innerHTML = html;
      else body.replaceChildren(html);
      return;
    }
  }
  let html = '';
  for (const lead of leads) html += lead() ?? '';
  body.innerHTML = html + identityCards();
  const codeBtn = document.getElementById('cx-code');
  if (codeBtn) codeBtn.addEventListener('click', () => copyCode(codeBtn.textContent || ''));
}

/**
 * @param {string} code
 * @returns {void}
 */
function copyCode(code) {
  if (!code || code === NO_CODE) return;
  navigator.clipboard.writeText(code).then(
    () => toast('code copied', 'okay'),
    (e) => toast(String(e), 'err'));
}

/** Where the stylesheet folds the pane (keep in step with its fold rule). */
const FOLDED = '(max-width: 1199px)';

/**
 * Whether the folded pane is shown over the main column.
 * @returns {boolean}
 */
export function contextUnfolded() {
  return $('desktop').classList.contains('cx-open');
}

/**
 * Shows or hides the folded pane; a pane that closes with focus inside it
 * gives focus back to its toggle.
 * @param {boolean} open
 * @returns {void}
 */
export function setContextUnfolded(open) {
  const toggle = $('btn-cx-fold');
  const hadFocus = $('context').contains(document.activeElement);
  $('desktop').classList.toggle('cx-open', open);
  toggle.setAttribute('aria-expanded', open ? 'true' : 'false');
  toggle.title = open ? 'hide the context pane' : 'show the context pane';
  if (!open && hadFocus) toggle.focus();
}

/**
 * Wires the fold toggle; Escape (when nothing above it is open) folds the pane
 * again, and a window that widens past the fold and narrows again starts folded.
 * @returns {void}
 */
export function wireContextFold() {
  const toggle = $('btn-cx-fold');
  toggle.prepend(icon('pane'));
  toggle.addEventListener('click', () => setContextUnfolded(!contextUnfolded()));
  addEscapeFallback(() => {
    if (contextUnfolded()) setContextUnfolded(false);
  });
  window.matchMedia(FOLDED).addEventListener('change', () => setContextUnfolded(false));
}
