// The thread header's tools: find in conversation (find.js), mute, anchor, verify, and
// the peer's name leading to the contacts tab.
import { chatAnchor, chatVerify } from '../../services/chat.js';
import { $ } from '../../lib/dom.js';
import { S, saveSettings } from '../../state/settings.js';
import { page, setSelectedContact } from '../../state/state.js';
import { requestTab } from '../../state/navigation.js';
import { toast } from '../../widgets/toast.js';
import { renderConvos, updateChatBadges } from './rail.js';
import { ensureChatSettings, toolArgs } from './state.js';
import { wireFind } from './find.js';
import { renderThread } from './thread.js';

/**
 * @param {string} text
 * @param {'' | 'dim' | 'done' | 'fail'} style
 * @returns {void}
 */
export function setAnchorChip(text, style) {
  const chip = $('th-anchor');
  chip.textContent = text;
  chip.className = 'chip anchor-chip' + (style ? ' ' + style : '');
}

/**
 * The chip as the stored anchor of the open conversation has it.
 * @returns {void}
 */
export function resetAnchorChip() {
  ensureChatSettings();
  const n = page.activePeer ? S.anchored[page.activePeer] : undefined;
  if (n) setAnchorChip('anchored ✓ ' + n, 'done');
  else setAnchorChip('unanchored', 'dim');
}

/**
 * @returns {void}
 */
export function updateMuteButton() {
  const btn = $('btn-th-mute');
  const muted = Boolean(page.activePeer && S.muted[page.activePeer]);
  btn.textContent = muted ? '🔕' : '🔔';
  btn.title = muted ? 'unmute this conversation' : 'mute this conversation';
  btn.setAttribute('aria-label', btn.title);
  btn.classList.toggle('on', muted);
  btn.setAttribute('aria-pressed', muted ? 'true' : 'false');
}

/**
 * @returns {void}
 */
function toggleMute() {
  const peer = page.activePeer;
  if (!peer) return;
  ensureChatSettings();
  if (S.muted[peer]) {
    delete S.muted[peer];
    toast('@' + peer + ' unmuted');
  } else {
    S.muted[peer] = true;
    toast('@' + peer + ' muted — no unread badges');
  }
  saveSettings();
  updateMuteButton();
  renderConvos();
  updateChatBadges();
}

/**
 * Posts the conversation's Merkle root; the stored count never goes down.
 * @returns {Promise<void>}
 */
async function anchorConvo() {
  const peer = page.activePeer;
  if (!peer) return;
  setAnchorChip('anchoring…', 'dim');
  try {
    const { tx, count } = await chatAnchor(toolArgs(), peer);
    ensureChatSettings();
    if (count > (Number(S.anchored[peer]) || 0)) {
      S.anchored[peer] = count;
      saveSettings();
    }
    if (page.activePeer === peer) {
      setAnchorChip('anchored ✓ ' + (count || '') + ' msgs · tx ' + tx.slice(0, 12), 'done');
      renderThread({ keepScroll: true });
    }
    toast('conversation anchored on Vesknet', 'okay');
  } catch (e) {
    if (page.activePeer === peer) setAnchorChip('anchor failed', 'fail');
    toast(e instanceof Error ? e.message : String(e), 'err');
  }
}

/**
 * Checks the conversation against its last anchor.
 * @returns {Promise<void>}
 */
async function verifyConvo() {
  const peer = page.activePeer;
  if (!peer) return;
  setAnchorChip('verifying…', 'dim');
  try {
    const { verified, detail } = await chatVerify(toolArgs(), peer);
    const here = page.activePeer === peer;
    if (verified) {
      if (here) setAnchorChip('verified vs chain ✓', 'done');
      toast('merkle root matches the Vesknet anchor', 'okay');
    } else {
      if (here) setAnchorChip('verification FAILED', 'fail');
      toast(detail, 'err');
    }
  } catch (e) {
    if (page.activePeer === peer) setAnchorChip('verify failed', 'fail');
    toast(String(e), 'err');
  }
}

/**
 * @returns {void}
 */
function openContact() {
  if (!page.activePeer || page.activeGroup) return;
  setSelectedContact(page.activePeer);
  requestTab('contacts');
}

/**
 * @returns {void}
 */
export function wireHeader() {
  wireFind();
  $('btn-th-mute').addEventListener('click', toggleMute);
  $('btn-th-anchor').addEventListener('click', () => anchorConvo());
  $('btn-th-verify').addEventListener('click', () => verifyConvo());
  $('th-name').addEventListener('click', openContact);
}
