// The context pane while a direct conversation or a group is open.
import { displayHandle } from '../../format/chat_format.js';
import { cxRow } from '../../widgets/context.js';
import { ago, esc, mono, short } from '../../format/format.js';
import { iconHTML } from '../../lib/icons.js';
import { page } from '../../state/state.js';
import { groupTitle } from './groups.js';

const INVITE_NOTE = '✔ keys were verified out-of-band — the keyserver is only a tamper detector for this contact.';
const TOFU_NOTE = '⚠ not invite-pinned: the relay could have substituted this key at first contact. Exchange a signed invite to upgrade trust.';
const GROUP_NOTE = 'Every message is encrypted once per member (pairwise-E2EE) and fanned out through the relay — the relay sees membership, never text. ✕ on the rail row leaves the group; members are notified.';

/**
 * @param {string} title
 * @param {string} bodyHtml
 * @param {string} [iconHtml]  an icon drawn before the title
 * @returns {string}
 */
function card(title, bodyHtml, iconHtml = '') {
  return '<div class="cx-card"><div class="card-title"><span class="dot"></span>' + iconHtml + esc(title) + '</div>' + bodyHtml + '</div>';
}

/**
 * The pin state of a contact source: chip class and meaning.
 * @param {unknown} source
 * @returns {{cls: string, text: string}}
 */
function pinState(source) {
  if (source === 'invite') return { cls: 'invite', text: 'out-of-band verified' };
  if (source === 'code') return { cls: 'code', text: 'keyserver-resolved (TOFU)' };
  return { cls: 'first', text: 'first-contact pin' };
}

/**
 * The verification card of the open direct conversation.
 * @param {string} peer
 * @returns {string}
 */
export function directCard(peer) {
  const contacts = Array.isArray(page.contactsCache) ? page.contactsCache : [];
  const c = /** @type {any} */ (contacts.find((x) => x && /** @type {any} */ (x).handle === peer));
  let body;
  if (c) {
    const st = pinState(c.source);
    body = '<div class="cx-pin"><span class="pin-chip ' + st.cls + '">' + esc(String(c.source ?? '')) + '</span> ' +
      '<span class="dim small">' + esc(st.text) + '</span></div>' +
      cxRow('code', esc(c.id_code ?? '?'), 'gold') +
      cxRow('fingerprint', mono(c.fingerprint ?? '', 14, 10)) +
      cxRow('pinned', esc(ago(Number(c.since_ts) || 0) + ' ago')) +
      cxRow('relay', '<span title="' + esc(c.relay) + '">' + esc(short(c.relay ?? '', 24)) + '</span>') +
      '<p class="dim small cx-note">' + esc(c.source === 'invite' ? INVITE_NOTE : TOFU_NOTE) + '</p>';
  } else {
    body = '<div class="cx-pin"><span class="pin-chip unpinned">unpinned</span></div>' +
      '<p class="dim small cx-note">' + esc(TOFU_NOTE) + '</p>';
  }
  return card('@' + peer, body) +
    card('Conversation integrity', '<p class="dim small">hash-chained per message; ⚓ Anchor posts the Merkle root to Vesknet; ✔ Verify re-derives and compares.</p>');
}

/**
 * The cards of the open group: the group, its members, notes.
 * @param {import('./state.js').GroupRecord} g
 * @returns {string}
 */
export function groupCards(g) {
  const members = Array.isArray(g.members) ? g.members : [];
  const creator = String(g.creator ?? '');
  let html = card(groupTitle(g),
    cxRow('group id', mono(g.group_id, 10, 8)) +
    cxRow('members', esc(members.length)) +
    (creator ? cxRow('creator', '@' + esc(displayHandle(creator))) : '') +
    '<p class="dim small cx-note">' + esc(GROUP_NOTE) + '</p>', iconHTML('group'));
  if (members.length) {
    const rows = members.map((m) => '<li class="cx-member">@' + esc(displayHandle(m)) +
      (creator && String(m).toLowerCase() === creator.toLowerCase() ? ' <span class="chip" title="group creator">creator</span>' : '') +
      '</li>').join('');
    html += card('Members', '<ul class="cx-members">' + rows + '</ul>');
  }
  html += card('Group notes', '<p class="dim small">Invites/leaves show as system lines in the thread. ⚡ Vesks + attachments ride direct messages only.</p>');
  return html;
}

/**
 * The chat tab's context cases, first match wins.
 * @returns {string | null}
 */
export function chatContext() {
  if (page.activeTab !== 'chat') return null;
  if (page.selectedPeer && !page.activeGroup && !page.activeChannel) return directCard(page.selectedPeer);
  if (page.activeGroup && !page.activeChannel) return groupCards(/** @type {any} */ (page.activeGroup));
  return null;
}
