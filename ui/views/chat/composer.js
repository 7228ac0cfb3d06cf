// The composer under a thread: the growing text box and its send, the emoji
// row, the attach menu, the staged value that pays before the text, and each
// conversation's unsent text.
import { checkSubstitution } from '../../widgets/banner.js';
import { chatPay, chatSend } from '../../services/chat.js';
import { runError } from '../../format/chat_format.js';
import { $, button, input } from '../../lib/dom.js';
import { murls, toCents, vesks } from '../../format/format.js';
import { lockEpoch, lockedSince } from '../../state/lock_epoch.js';
import { S } from '../../state/settings.js';
import { page } from '../../state/state.js';
import { toast } from '../../widgets/toast.js';
import { refreshWallet } from '../wallet.js';
import { clearRowFields, closeRows, openFileRow, openLockedRow, stageIntoRow, wireAttachRows } from './attach_rows.js';
import { pollChat } from './poll.js';
import { sendOnce } from './send_lock.js';
import { chat, toolArgs } from './state.js';
import { composerKeyConsumed, groupThread, runAfterSend, runTyping } from './extensions.js';

const BOX_MAX_PX = 130;
/** Why a group's attach menu offers nothing: groups carry text only. */
const DM_ONLY = 'Vesks and attachments ride direct messages only';

export const EMOJI = ['😀', '😂', '👍', '🎉', '❤️', '🔥', '👀', '🤙', '⚡', '🔒', '⚓', '🫡'];

/**
 * @returns {HTMLTextAreaElement}
 */
function box() {
  return /** @type {HTMLTextAreaElement} */ ($('cmp-text'));
}

/**
 * @returns {string}
 */
export function composerText() {
  return box().value;
}

/**
 * Grows a text box to its content, up to 130 pixels.
 * @param {HTMLTextAreaElement} el
 * @returns {void}
 */
export function growTextBox(el) {
  el.style.height = 'auto';
  const borders = el.offsetHeight - el.clientHeight;
  el.style.height = Math.min(el.scrollHeight + borders, BOX_MAX_PX) + 'px';
}

/**
 * Empties and shrinks the text box.
 * @returns {void}
 */
export function clearComposer() {
  const el = box();
  el.value = '';
  el.style.height = '';
}

/** Unsent text by conversation key, in memory only. */
/** @type {Map<string, string>} */
const drafts = new Map();
/** The conversation whose text the box holds, or null, and the identity it was opened as. */
/** @type {string | null} */
let heldFor = null;
/** @type {string | null} */
let heldAs = null;

/**
 * The key of a conversation's unsent text: the identity writing it and the
 * conversation (a direct peer or a group).
 * @param {'dm' | 'group'} kind
 * @param {string} id
 * @returns {string}
 */
export function conversationKey(kind, id) {
  return (S.me ?? '') + '\n' + kind + ':' + id;
}

/**
 * The conversation whose text the box holds now.
 * @returns {string | null}
 */
export function composerKey() {
  return heldFor;
}

/**
 * The identity the conversation the box holds was opened as (null: none).
 * @returns {string | null}
 */
export function composerIdentity() {
  return heldAs;
}

/**
 * Gives the box to another conversation: the text typed so far stays with
 * the conversation it was typed in, the new one's comes back, and the value,
 * file and locked-content rows start empty (nothing typed for one peer may
 * go to another).
 * @param {string | null} key  null: no conversation (the box is emptied)
 * @returns {void}
 */
export function holdComposerFor(key) {
  if (key === heldFor) return;
  const el = box();
  if (heldFor !== null) {
    if (el.value) drafts.set(heldFor, el.value);
    else drafts.delete(heldFor);
  }
  heldFor = key;
  heldAs = key === null ? null : S.me ?? '';
  clearComposer();
  const text = key === null ? '' : drafts.get(key) ?? '';
  if (text) {
    el.value = text;
    growTextBox(el);
  }
  input('val-amt').value = '';
  input('val-memo').value = '';
  $('val-murls').textContent = '';
  clearRowFields();
}

/**
 * The text of conversation `key` went out: empty the box when it still holds
 * that conversation, else forget its draft.
 * @param {string | null} key
 * @returns {void}
 */
export function textSent(key) {
  if (key === heldFor) clearComposer();
  else if (key !== null) drafts.delete(key);
}

/**
 * Marks the attach menu's entries for the open conversation: a group refuses
 * value, files and locked content, so there they stay in sight, disabled,
 * with the reason as hover text and as their description.
 * @returns {void}
 */
function markAttachLimits() {
  const inGroup = Boolean(page.activeGroup);
  const menu = $('cmp-attach-menu');
  let note = document.getElementById('cmp-attach-note');
  if (!note) {
    note = document.createElement('p');
    note.id = 'cmp-attach-note';
    note.className = 'am-note';
    note.textContent = DM_ONLY;
    menu.prepend(note);
  }
  note.hidden = !inGroup;
  for (const item of menu.querySelectorAll('button[data-row]')) {
    if (inGroup) {
      item.setAttribute('aria-disabled', 'true');
      item.setAttribute('aria-describedby', note.id);
      item.setAttribute('title', DM_ONLY);
    } else {
      item.removeAttribute('aria-disabled');
      item.removeAttribute('aria-describedby');
      item.removeAttribute('title');
    }
  }
}

/**
 * @param {boolean} open
 * @returns {void}
 */
function setMenu(open) {
  if (open) markAttachLimits();
  $('cmp-attach-menu').hidden = !open;
  $('btn-attach').setAttribute('aria-expanded', open ? 'true' : 'false');
}

/**
 * @param {boolean} open
 * @returns {void}
 */
function setEmoji(open) {
  $('cmp-emoji').hidden = !open;
  $('btn-emoji').setAttribute('aria-expanded', open ? 'true' : 'false');
}

/**
 * Closes the attach menu, the emoji row and every attachment row.
 * @returns {void}
 */
export function closeAttachMenus() {
  // Run whenever a conversation, group or channel opens: the entries follow it.
  markAttachLimits();
  setMenu(false);
  setEmoji(false);
  $('cmp-value-row').hidden = true;
  closeRows();
}

/**
 * @returns {boolean}
 */
export function attachMenusOpen() {
  return !$('cmp-attach-menu').hidden || !$('cmp-emoji').hidden || !$('cmp-value-row').hidden ||
    !$('cmp-file-row').hidden || !$('cmp-locked-row').hidden;
}

/**
 * Shows or hides the staged-value chip.
 * @returns {void}
 */
export function drawChip() {
  const st = chat.stagedVesks;
  $('cmp-chip').hidden = !st;
  if (!st) return;
  const text = $('cmp-chip-text');
  text.textContent = '⚡ ' + vesks(st.cents) + ' attached';
  text.title = murls(st.cents) + ' — fires with your next message';
}

/**
 * Drops the staged value: it belongs to the conversation it was staged in,
 * so opening another one (or closing the chat) must not carry it along.
 * @returns {void}
 */
export function dropStaged() {
  if (!chat.stagedVesks) return;
  chat.stagedVesks = null;
  drawChip();
}

/**
 * @returns {void}
 */
function onAmountInput() {
  const amount = Number.parseFloat(input('val-amt').value);
  $('val-murls').textContent = amount > 0 ? murls(toCents(amount)) + ' · 1 Vesks = 1,000,000 murls' : '≈ — murls';
}

/**
 * "Confirm & attach": stages a value for the next message.
 * @returns {void}
 */
function stageValue() {
  const amount = Number.parseFloat(input('val-amt').value);
  if (!(amount > 0)) {
    toast('enter a Vesks amount', 'err');
    return;
  }
  const cents = toCents(amount);
  chat.stagedVesks = { cents, memo: input('val-memo').value.trim(), peer: page.activePeer, me: S.me ?? '' };
  input('val-amt').value = '';
  input('val-memo').value = '';
  $('val-murls').textContent = '';
  $('cmp-value-row').hidden = true;
  drawChip();
  toast('⚡ ' + vesks(cents) + ' staged — they fire with your next message', 'okay');
}

/**
 * Sends the staged value, then the text, to the open conversation (or the
 * text to the open group); a press while a send runs does nothing.
 * @returns {Promise<void>}
 */
export function sendComposed() {
  return sendOnce(null, page.activeGroup ? () => groupThread().send() : sendDirect);
}

/** Failure kinds after which a payment may have gone through. */
const DOUBTFUL = new Set(['outcome_unknown', 'timeout']);

/**
 * @param {unknown} e
 * @returns {string}
 */
function messageOf(e) {
  return e instanceof Error ? e.message : String(e);
}

/**
 * Pays the staged value to `peer`. True when it was paid; false when the
 * send must stop (the reason is already toasted). A payment whose answer was
 * lost may have gone through: its value is dropped, never paid again by the
 * next Enter.
 * @param {{cents: number, memo: string}} staged
 * @param {string} peer
 * @returns {Promise<boolean>}
 */
async function payStaged(staged, peer) {
  const out = await chatPay(toolArgs(), peer, staged.cents, staged.memo);
  if (!out.ok) {
    if (!DOUBTFUL.has(out.kind)) throw new Error(out.error);
    if (chat.stagedVesks === staged) dropStaged();
    toast('the payment of ⚡ ' + vesks(staged.cents) + ' to @' + peer +
      ' may have gone through — check the wallet\'s activity before paying again', 'err');
    refreshWallet();
    return false;
  }
  const paid = out.value;
  if (checkSubstitution(paid)) {
    toast('payment BLOCKED — contact key changed (see banner)', 'err');
    return false;
  }
  if (paid.code !== 0) throw new Error(runError(paid, 'send failed'));
  // A value staged again while this one was paid stays for the next message.
  if (chat.stagedVesks === staged) dropStaged();
  return true;
}

/**
 * @returns {Promise<void>}
 */
async function sendDirect() {
  const text = composerText().trim();
  const peer = page.activePeer;
  if (!peer || (!text && !chat.stagedVesks)) return;
  const since = lockEpoch();
  const key = composerKey();
  /** @type {string} what went out before the text, for a toast if the text does not follow */
  let paidNote = '';
  try {
    const staged = chat.stagedVesks;
    // Never pay one conversation, or as one identity, with a value staged in another.
    if (staged && (staged.peer !== peer || staged.me !== (S.me ?? ''))) {
      dropStaged();
      throw new Error('the attached Vesks were staged for another conversation — stage them again');
    }
    if (staged) {
      if (!(await payStaged(staged, peer))) return;
      paidNote = '⚡ ' + vesks(staged.cents) + ' paid to @' + peer + ' — the text was not sent: ';
      pollChat();
      refreshWallet();
      // The wallet locked meanwhile: the text waits in the box.
      if (lockedSince(since)) return;
    }
    const sent = await chatSend(toolArgs(), peer, text || '⚡');
    if (checkSubstitution(sent)) {
      toast(paidNote + 'send BLOCKED — contact key changed (see banner)', 'err');
      return;
    }
    if (sent.code !== 0) throw new Error(runError(sent, 'send failed'));
    textSent(key);
    runAfterSend();
    pollChat();
    refreshWallet();
  } catch (e) {
    toast(paidNote + messageOf(e), 'err');
  }
}

/**
 * @param {KeyboardEvent} e
 * @returns {void}
 */
function onBoxKey(e) {
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing) return;
  if (composerKeyConsumed(box(), e)) return;
  e.preventDefault();
  sendComposed();
}

/**
 * A pasted picture is offered in the image row (the text stays as it was);
 * a paste of text is left to the box.
 * @param {ClipboardEvent} e
 * @returns {void}
 */
function onBoxPaste(e) {
  if (page.activeGroup || !page.activePeer) return;
  const items = e.clipboardData ? [...e.clipboardData.items] : [];
  const image = items.find((i) => i.kind === 'file' && i.type.startsWith('image/'));
  const file = image ? image.getAsFile() : null;
  if (!file) return;
  e.preventDefault();
  stageIntoRow(file, 'image');
}

/**
 * @returns {void}
 */
export function wireComposer() {
  const el = box();
  el.addEventListener('keydown', onBoxKey);
  el.addEventListener('paste', onBoxPaste);
  el.addEventListener('input', () => {
    growTextBox(el);
    runTyping(el);
  });
  button('btn-cmp-send').addEventListener('click', () => sendComposed());

  $('btn-attach').addEventListener('click', () => {
    const open = $('cmp-attach-menu').hidden;
    closeAttachMenus();
    setMenu(open);
  });
  $('btn-emoji').addEventListener('click', () => {
    const open = $('cmp-emoji').hidden;
    closeAttachMenus();
    setEmoji(open);
  });
  $('cmp-emoji').replaceChildren(...EMOJI.map((emo) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'emoji';
    b.textContent = emo;
    b.setAttribute('aria-label', 'insert ' + emo);
    b.addEventListener('click', () => {
      el.value += emo;
      growTextBox(el);
      el.focus();
    });
    return b;
  }));
  document.addEventListener('click', (e) => {
    const t = /** @type {Node | null} */ (e.target);
    const inside = ['cmp-attach-menu', 'cmp-emoji', 'btn-attach', 'btn-emoji'].some((id) => t && $(id).contains(t));
    if (inside) return;
    setMenu(false);
    setEmoji(false);
  });
  for (const item of $('cmp-attach-menu').querySelectorAll('[data-row]')) {
    item.addEventListener('click', () => {
      if (item.getAttribute('aria-disabled') === 'true') return;
      const row = /** @type {HTMLElement} */ (item).dataset.row;
      closeAttachMenus();
      if (row === 'image' || row === 'file') openFileRow(row);
      else if (row === 'locked') openLockedRow();
      else {
        $('cmp-value-row').hidden = false;
        input('val-amt').focus();
      }
    });
  }
  $('val-amt').addEventListener('input', onAmountInput);
  $('btn-val-ok').addEventListener('click', stageValue);
  $('btn-val-x').addEventListener('click', () => { $('cmp-value-row').hidden = true; });
  $('btn-chip-x').addEventListener('click', dropStaged);
  wireAttachRows();
}
