// "@" completion in the channel, direct and thread composers: a pop-up of
// known handles with presence dots, worked by the arrow keys, Tab or Enter,
// and Escape.
import { completeMention, mentionAt, mentionCandidates, presenceDotInfo } from '../../../format/social_format.js';
import { el } from '../../../lib/dom.js';
import { S } from '../../../state/settings.js';
import { page } from '../../../state/state.js';
import { chat } from '../../chat/state.js';
import { live, social } from './state.js';
import { workspaceHandles } from './workspaces.js';

const POPUP_ID = 'mention-pop';

/** @type {{box: HTMLTextAreaElement, handles: string[], index: number, start: number} | null} */
let open = null;

/**
 * @returns {HTMLElement | null}
 */
function popup() {
  return document.getElementById(POPUP_ID);
}

/**
 * Whether the pop-up belongs to this text area (Enter completes, not sends).
 * @param {HTMLTextAreaElement} box
 * @returns {boolean}
 */
export function mentionOpenFor(box) {
  return open !== null && open.box === box;
}

/**
 * @returns {boolean}
 */
export function mentionOpen() {
  return open !== null;
}

/**
 * Closes every mention pop-up.
 * @returns {void}
 */
export function closeMentions() {
  if (open) {
    open.box.removeAttribute('aria-controls');
    open.box.removeAttribute('aria-activedescendant');
  }
  open = null;
  const p = popup();
  if (p) {
    p.hidden = true;
    p.replaceChildren();
  }
}

/**
 * Every handle the page knows: workspace members, contacts, rail peers.
 * @returns {Iterable<unknown>[]}
 */
function sources() {
  const contacts = Array.isArray(page.contactsCache) ? page.contactsCache.map((c) => /** @type {any} */ (c)?.handle) : [];
  const peers = chat.lastConvos.map((c) => c.peer);
  return [...workspaceHandles(), contacts, peers];
}

/**
 * Draws the open pop-up over its text area.
 * @returns {void}
 */
function draw() {
  const p = popup();
  if (!p || !open) return;
  const state = open;
  const items = state.handles.map((h, i) => {
    const li = el('li', 'mention-item' + (i === state.index ? ' on' : ''));
    li.id = 'mention-opt-' + i;
    li.setAttribute('role', 'option');
    li.setAttribute('aria-selected', String(i === state.index));
    const dot = presenceDotInfo(social.presence[h]);
    li.append(el('span', 'pres-dot ' + dot.cls), el('span', 'mention-handle', '@' + h));
    li.title = dot.title;
    li.addEventListener('mousedown', (e) => e.preventDefault());
    li.addEventListener('click', () => complete(state.box, h));
    return li;
  });
  const list = el('ul', 'mention-list');
  list.setAttribute('role', 'listbox');
  list.setAttribute('aria-label', 'mention');
  list.append(...items);
  p.replaceChildren(list, el('div', 'mention-hint dim small', '↑↓ pick · Tab/Enter complete · esc close'));
  const r = state.box.getBoundingClientRect();
  p.style.left = Math.max(8, r.left) + 'px';
  p.style.bottom = Math.max(8, window.innerHeight - r.top + 4) + 'px';
  p.hidden = false;
  state.box.setAttribute('aria-controls', POPUP_ID);
  state.box.setAttribute('aria-activedescendant', 'mention-opt-' + state.index);
}

/**
 * The text area's text changed: open, update or close its pop-up.
 * @param {HTMLTextAreaElement} box
 * @returns {void}
 */
export function mentionInput(box) {
  const at = mentionAt(box.value.slice(0, box.selectionStart));
  if (!at || !live()) {
    if (mentionOpenFor(box)) closeMentions();
    return;
  }
  const handles = mentionCandidates(sources(), at.prefix, S.me);
  if (handles.length === 0) {
    closeMentions();
    return;
  }
  if (open && open.box !== box) closeMentions();
  open = { box, handles, index: 0, start: at.start };
  draw();
}

/**
 * Puts "@handle " in place of what was typed and closes the pop-up.
 * @param {HTMLTextAreaElement} box
 * @param {string} handle
 * @returns {void}
 */
function complete(box, handle) {
  if (!open || open.box !== box) return;
  const done = completeMention(box.value, open.start, box.selectionStart, handle);
  closeMentions();
  box.value = done.text;
  box.focus();
  box.setSelectionRange(done.caret, done.caret);
  box.dispatchEvent(new Event('input', { bubbles: true }));
}

/**
 * Keys while the text area's pop-up is open; true when the key was used.
 * @param {HTMLTextAreaElement} box
 * @param {KeyboardEvent} e
 * @returns {boolean}
 */
export function mentionKey(box, e) {
  if (!open || open.box !== box || e.isComposing) return false;
  const n = open.handles.length;
  if (e.key === 'ArrowDown') open.index = (open.index + 1) % n;
  else if (e.key === 'ArrowUp') open.index = (open.index - 1 + n) % n;
  else if (e.key === 'Escape') closeMentions();
  else if (e.key === 'Tab' || e.key === 'Enter') complete(box, open.handles[open.index]);
  else return false;
  e.preventDefault();
  e.stopImmediatePropagation();
  if (open) draw();
  return true;
}

/**
 * Mention completion for a composer. The key handler runs in the capture
 * phase, so a used Enter never reaches the composer's own send handler.
 * @param {HTMLTextAreaElement} box
 * @returns {void}
 */
export function wireMentions(box) {
  if (box.dataset.mentions) return;
  box.dataset.mentions = '1';
  box.addEventListener('input', () => mentionInput(box));
  box.addEventListener('keydown', (e) => { mentionKey(box, e); }, true);
}

/**
 * Builds the pop-up into the chat pane's floating layer; a click outside the
 * pop-up and the composers closes it.
 * @param {HTMLElement} layer
 * @returns {void}
 */
export function buildMentionPopup(layer) {
  const p = el('div', 'mention-pop');
  p.id = POPUP_ID;
  p.hidden = true;
  layer.append(p);
  document.addEventListener('click', (e) => {
    const t = e.target;
    if (!open || !(t instanceof Element)) return;
    if (t.closest('#' + POPUP_ID) || t.closest('[data-mentions], #thread-reply')) return;
    closeMentions();
  });
}
