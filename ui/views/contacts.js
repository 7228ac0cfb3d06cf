// The contacts tab: pinned contacts with their trust source, resolving a
// handle at the keyserver (trust on first use) or accepting a signed invite,
// and this identity's own invite as a QR image and a copyable URI.
import { acceptInvite as accept, createInvite, listContacts, pinByCode as pin } from '../services/contacts.js';
import {
  contactMeta, errorText, isInviteUri, peerOf, pinTime, resolveFailure, sourceClass, sourceMeaning, text,
} from '../format/contact_format.js';
import { addContextCase, cxRow, renderContext } from '../widgets/context.js';
import { $, button, input } from '../lib/dom.js';
import { ago, esc, mid, mono, short } from '../format/format.js';
import { registerTab } from '../state/view_surface.js';
import { dimRow, markCurrent, replaceRows, rowItem, textSpan } from '../lib/list_rows.js';
import { S } from '../state/settings.js';
import { page, setContacts, setSelectedContact } from '../state/state.js';
import { toast } from '../widgets/toast.js';

/** @typedef {import('../format/contact_format.js').Contact} Contact */

/** What the list last drew, so a poll with the same answer leaves it (and focus) alone. */
let drawn = '';
/** The identity the shown invite belongs to. */
let inviteOwner = '';

/**
 * The trust chip of a source.
 * @param {unknown} source
 * @returns {HTMLElement}
 */
function sourceChip(source) {
  const cls = sourceClass(source);
  return textSpan('src-chip' + (cls ? ' ' + cls : ''), text(source) || '?');
}

/**
 * @param {Contact} c
 * @returns {HTMLLIElement}
 */
function contactRow(c) {
  const handle = text(c.handle);
  const { li, row } = rowItem('ct-row', handle, page.selectedContact, () => selectContact(handle));
  const who = textSpan('ct-who', '');
  who.append(textSpan('ct-handle', '@' + handle), textSpan('ct-code gold', text(c.id_code)));
  const fp = text(c.fingerprint);
  const fpEl = textSpan('ct-fp mono-trunc', mid(fp, 14, 10));
  fpEl.title = fp;
  row.append(sourceChip(c.source), who, fpEl, textSpan('ct-meta dim', contactMeta(c)));
  return li;
}

/**
 * @param {string} handle
 * @returns {void}
 */
function selectContact(handle) {
  setSelectedContact(handle);
  markCurrent($('contacts-list'), handle);
  renderContext();
}

/**
 * @param {Contact[]} contacts
 * @returns {void}
 */
function drawContacts(contacts) {
  const key = JSON.stringify(contacts);
  if (key === drawn) return;
  drawn = key;
  replaceRows($('contacts-list'), contacts.length
    ? contacts.map(contactRow)
    : [dimRow('ct-empty', 'no pinned contacts yet — resolve a handle above, or share your invite')]);
}

/**
 * Reloads the contact list (and the context pane that may show one of them).
 * @returns {Promise<void>}
 */
export async function refreshContacts() {
  if (!S.me) return;
  const me = S.me;
  if (inviteOwner && inviteOwner !== me) hideInvite();
  try {
    const contacts = await listContacts(me);
    if (S.me !== me) return;
    setContacts(contacts);
    drawContacts(contacts);
  } catch (e) {
    drawn = '';
    $('contacts-list').replaceChildren(dimRow('ct-empty', errorText(e).slice(0, 120)));
  }
  renderContext();
}

/**
 * @param {string} html  already escaped
 * @param {string} cls
 * @returns {void}
 */
function showResult(html, cls) {
  const out = $('resolve-result');
  out.className = 'ct-result' + (cls ? ' ' + cls : '');
  out.innerHTML = html;
}

/**
 * Accepts a signed invite: the tool verifies it and pins the inviter's keys.
 * @param {string} uri
 * @returns {Promise<void>}
 */
async function acceptInvite(uri) {
  const fingerprint = await accept({
    me: S.me ?? '', uri, force: input('contact-force').checked, relay: S.relays[0], tallyd: S.tallyd,
  });
  showResult('<span class="ct-ok">✔ invite verified &amp; pinned</span> — fingerprint <b>' + esc(fingerprint) + '</b>', '');
}

/**
 * Resolves a handle at the first relay's keyserver and pins what it answers.
 * @param {string} peer
 * @returns {Promise<void>}
 */
async function pinByCode(peer) {
  const r = await pin({ me: S.me ?? '', peer, relay: S.relays[0] });
  const code = '<b class="gold">' + esc(r.code) + '</b>';
  if (r.already) {
    showResult('already pinned — code ' + code + ', fingerprint ' + esc(r.fingerprint), '');
    return;
  }
  showResult('<span class="ct-link">resolved @' + esc(peer) + '</span> — code ' + code + ' · fingerprint ' +
    esc(r.fingerprint) + '<br><span class="ct-warn"><b>⚠ TOFU:</b> this key is whatever the keyserver ' +
    'answered FIRST. Confirm the plim code with them out-of-band; exchange a signed invite to upgrade trust.</span>', '');
}

/**
 * The "Resolve" button: an invite URI is accepted, anything else is a handle.
 * @returns {Promise<void>}
 */
async function resolve() {
  const field = input('contact-input');
  const typed = field.value.trim();
  if (!typed) {
    toast('type a handle or paste an invite URI', 'err');
    return;
  }
  if (!S.me) {
    toast('pick an identity first', 'err');
    return;
  }
  const out = $('resolve-result');
  out.className = 'ct-result dim';
  out.textContent = 'resolving…';
  try {
    if (isInviteUri(typed)) await acceptInvite(typed);
    else await pinByCode(peerOf(typed));
    field.value = '';
    await refreshContacts();
  } catch (e) {
    out.className = 'ct-result err';
    out.textContent = resolveFailure(e);
  }
}

/**
 * @returns {void}
 */
function hideInvite() {
  inviteOwner = '';
  $('invite-box').hidden = true;
  const img = /** @type {HTMLImageElement} */ ($('invite-qr'));
  img.removeAttribute('src');
  img.alt = 'invite QR';
  $('invite-fp').textContent = '—';
  input('invite-uri').value = '';
}

/**
 * "Show QR": has the chat tool sign a fresh invite and shows it.
 * @returns {Promise<void>}
 */
async function showInvite() {
  if (!S.me) {
    toast('pick an identity first', 'err');
    return;
  }
  const me = S.me;
  const btn = button('btn-show-qr');
  btn.disabled = true;
  btn.textContent = 'signing…';
  try {
    const r = await createInvite({ me, relay: S.relays[0], tallyd: S.tallyd });
    const uri = r.uri;
    const img = /** @type {HTMLImageElement} */ ($('invite-qr'));
    img.src = r.qr;
    // The text alternative carries the invite itself, for readers that cannot see the image.
    img.alt = 'invite QR: ' + uri;
    $('invite-fp').textContent = r.fingerprint || '—';
    input('invite-uri').value = uri;
    $('invite-box').hidden = false;
    inviteOwner = me;
  } catch (e) {
    toast(short(errorText(e), 150), 'err');
  } finally {
    btn.disabled = false;
    btn.textContent = 'Show QR';
  }
}

/**
 * @returns {void}
 */
function copyInvite() {
  const value = input('invite-uri').value;
  const clip = navigator.clipboard;
  const written = clip && value ? clip.writeText(value) : Promise.reject(new Error('nothing to copy'));
  written.then(
    () => toast('invite URI copied — share out-of-band', 'okay'),
    () => toast('clipboard blocked — copy from the box', 'err'));
}

/**
 * The context card of the selected contact, when it is still in the list.
 * @returns {string | null}
 */
export function contactContext() {
  if (page.activeTab !== 'contacts' || !page.selectedContact) return null;
  const list = /** @type {Contact[]} */ (Array.isArray(page.contactsCache) ? page.contactsCache : []);
  const c = list.find((x) => text(x.handle) === page.selectedContact);
  if (!c) return null;
  const cls = sourceClass(c.source);
  const code = text(c.id_code);
  const age = ago(pinTime(c.since_ts));
  return '<div class="cx-card ct-cx"><div class="card-title"><span class="dot"></span>@' + esc(text(c.handle)) + '</div>' +
    '<p class="ct-cx-state"><span class="src-chip' + (cls ? ' ' + cls : '') + '">' + esc(text(c.source) || '?') +
    '</span> <span class="dim small">' + esc(sourceMeaning(c.source)) + '</span></p>' +
    cxRow('code', code ? '<b>' + esc(code) + '</b>' : '?', 'gold') +
    cxRow('fingerprint', mono(text(c.fingerprint), 14, 10), 'wrap') +
    cxRow('since', age ? esc(age) + ' ago' : '—') +
    cxRow('relay', esc(short(text(c.relay), 24))) +
    '</div>';
}

/**
 * @returns {void}
 */
export function wireContacts() {
  button('btn-refresh-contacts').addEventListener('click', () => { refreshContacts(); });
  button('btn-resolve').addEventListener('click', () => { resolve(); });
  input('contact-input').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') resolve();
  });
  button('btn-show-qr').addEventListener('click', () => { showInvite(); });
  button('btn-copy-invite').addEventListener('click', copyInvite);
  registerTab('contacts', { show: refreshContacts, poll: refreshContacts });
  addContextCase(contactContext);
}
