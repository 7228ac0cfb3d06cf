// Group conversations: the GROUPS rail section, opening a group, syncing its
// transcript, drawing it with notices, and sending to it. The view holds a
// window onto the transcript, paged like a direct thread (thread_window.js):
// a sync reads the tail only and adds what is new.
import { checkSubstitution } from '../../widgets/banner.js';
import { groupLeave, groupList, groupReceive, groupSend } from '../../services/groups.js';
import { dayKey, dayLabel, displayHandle, fmtTime, groupedInGroup, hi, memberWord, runError } from '../../format/chat_format.js';
import { renderContext } from '../../widgets/context.js';
import { confirmDialog } from '../../widgets/dialog.js';
import { $ } from '../../lib/dom.js';
import { esc, short } from '../../format/format.js';
import { icon, iconHTML } from '../../lib/icons.js';
import { S } from '../../state/settings.js';
import { openedGroup, page } from '../../state/state.js';
import { toast } from '../../widgets/toast.js';
import { closeAttachMenus, composerKey, composerText, conversationKey, dropStaged, holdComposerFor, textSent } from './composer.js';
import { updateMuteButton, setAnchorChip } from './header.js';
import { drawItems, drawKeyed, drawNote } from './list_draw.js';
import { closeChat, GROUP_PLACEHOLDER, showThreadView } from './open.js';
import { renderConvos } from './rail.js';
import { chat, setGroupWindow, toolArgs } from './state.js';
import { closeExtensionViews } from './extensions.js';
import { anchorOf, markHits, nearBottom, restoreAnchor, scrollToBottom, setPill } from './thread.js';
import { OPEN_TAIL, POLL_TAIL, mergeTail, sameGroupMessage, wireThreadWindow } from './thread_window.js';

/**
 * @typedef {import('./state.js').GroupRecord} GroupRecord
 * @typedef {import('./state.js').GroupMsg} GroupMsg
 */

/** The transcript length each group id was last drawn with, so a sync that brings nothing keeps the reader's place. */
const shownCount = new Map();

/**
 * @param {GroupRecord} g
 * @returns {string}
 */
export function groupTitle(g) {
  return g.name || g.group_id;
}

/**
 * @param {GroupRecord} g
 * @returns {number}
 */
function memberCount(g) {
  if (typeof g.member_count === 'number') return g.member_count;
  return Array.isArray(g.members) ? g.members.length : 0;
}

/**
 * Draws the GROUPS section from the cache.
 * @returns {void}
 */
export function renderGroups() {
  /** @type {string[]} */
  const rows = [];
  if (chat.groupsOffline) rows.push('<li class="rail-note">(offline) — veskchat groups unreachable</li>');
  const openId = page.activeGroup ? /** @type {GroupRecord} */ (page.activeGroup).group_id : null;
  for (const g of chat.groupsCache) {
    const gid = String(g.group_id);
    const hover = 'creator @' + (g.creator || '?') + ' — group chat, pairwise-e2e';
    rows.push('<li class="convo-row grp-row' + (gid === openId ? ' active' : '') + '" title="' + esc(hover) + '">' +
      '<button class="convo" data-group="' + esc(gid) + '"' + (gid === openId ? ' aria-current="true"' : '') + '>' +
      '<span class="avatar grp" aria-hidden="true">' + iconHTML('group') + '</span>' +
      '<span class="cv-text"><span class="cv-name">' + esc(groupTitle(g)) + '</span>' +
      '<span class="cv-prev">' + esc(memberWord(memberCount(g))) + '</span></span></button>' +
      '<button class="btn mini grp-leave" data-leave="' + esc(gid) + '" title="leave this group (members are notified)" ' +
      'aria-label="' + esc('leave ' + groupTitle(g)) + '">✕</button></li>');
  }
  if (chat.groupsCache.length === 0 && !chat.groupsOffline) {
    rows.push('<li class="rail-note">no groups yet — invites land here</li>');
  }
  drawItems($('group-list'), 'groups', rows);
}

/**
 * Reads the group list; a failure shows the offline row.
 * @returns {Promise<void>}
 */
export async function refreshGroups() {
  if (!S.me) {
    chat.groupsCache = [];
    renderGroups();
    return;
  }
  try {
    chat.groupsCache = await groupList(toolArgs());
    chat.groupsOffline = false;
  } catch {
    chat.groupsCache = [];
    chat.groupsOffline = true;
  }
  renderGroups();
}

/**
 * Opens a group in the thread view and syncs it.
 * @param {string} gid
 * @returns {Promise<void>}
 */
export async function openGroup(gid) {
  const g = chat.groupsCache.find((x) => x.group_id === gid);
  if (!g) return;
  wireThreadWindow();
  dropStaged();
  holdComposerFor(conversationKey('group', gid));
  // The channel thread pane closes with the channel it belongs to.
  closeExtensionViews();
  openedGroup(g);
  $('cx-head').textContent = 'Context';
  const n = Array.isArray(g.members) ? g.members.length : (typeof g.member_count === 'number' ? g.member_count : '?');
  showThreadView({
    avatar: '',
    name: groupTitle(g),
    sub: 'group · ' + n + ' members · pairwise-e2e',
    placeholder: GROUP_PLACEHOLDER,
    nameIsLink: false,
  });
  $('th-avatar').replaceChildren(icon('group'));
  setAnchorChip('group', 'dim');
  updateMuteButton();
  closeAttachMenus();
  renderGroups();
  renderConvos(); // no direct row stays marked open
  // What this page already holds for the group shows at once; never another conversation's.
  if (chat.groupMsgsCache[gid]) renderGroupThread();
  else drawNote($('chat-msgs'), '<li class="thread-note">syncing the group…</li>');
  renderContext();
  await syncGroup();
}

/**
 * Receives for the open group, files the transcript and notices under the
 * id it asked for, and draws only if that group is still the open one.
 * @returns {Promise<void>}
 */
export async function syncGroup() {
  const g = /** @type {GroupRecord | null} */ (page.activeGroup);
  if (!g || !S.me) return;
  const gid = g.group_id;
  const held = chat.groupWindows[gid] ?? null;
  try {
    const got = await groupReceive(toolArgs(), gid, held ? POLL_TAIL : OPEN_TAIL);
    const res = got.record;
    checkSubstitution(res);
    const notes = chat.groupNotesShown[gid] ?? (chat.groupNotesShown[gid] = new Set());
    const noted = notes.size;
    for (const note of got.notes) notes.add(note);
    if (res && res.code === 3) toast('⚠ a group envelope failed verification — see relay', 'err');
    const cur = chat.groupWindows[gid] ?? null;
    const following = isOpen(gid) && nearBottom();
    const next = mergeTail(cur, got.tail, following, sameGroupMessage);
    if (next !== cur) setGroupWindow(gid, next);
    // Nothing new: no element is touched and no layout is asked for.
    if (isOpen(gid) && (next !== cur || notes.size !== noted || !shownCount.has(gid))) renderGroupThread();
  } catch (e) {
    if (isOpen(gid)) {
      drawNote($('chat-msgs'), '<li class="thread-note">' + esc(short(String(e), 120)) + '</li>');
      shownCount.delete(gid);
    }
  }
}

/**
 * @param {string} gid
 * @returns {boolean}
 */
function isOpen(gid) {
  const open = /** @type {GroupRecord | null} */ (page.activeGroup);
  return Boolean(open && open.group_id === gid);
}

/**
 * One group message as a list item.
 * @param {GroupMsg} m
 * @param {boolean} mine
 * @param {boolean} grouped
 * @returns {string}
 */
export function groupBubbleHTML(m, mine, grouped) {
  const ts = Number(m.ts) || 0;
  const who = mine ? 'you' : '@' + esc(m.from ? displayHandle(m.from) : '?');
  const meta = who + ' · ' + (ts ? esc(fmtTime(ts)) + ' · ' : '') + iconHTML('group');
  return '<li class="msg ' + (mine ? 'out' : 'in') + (grouped ? ' grouped' : '') + '">' +
    '<div class="bubble"><div class="msg-text">' + hi(m.text ?? '', chat.searchQ) + '</div></div>' +
    '<div class="meta">' + meta + '</div></li>';
}

/**
 * The group window's messages as list items with their keys ("d" and the
 * index for a day separator, "m" and the index for a message): `before`,
 * the message ahead of them, decides the first separator and grouping as
 * it would were it drawn.
 * @param {GroupMsg[]} msgs
 * @param {GroupMsg | null} before
 * @param {number} start
 * @returns {{items: string[], keys: string[]}}
 */
export function groupItems(msgs, before, start) {
  const me = String(S.me ?? '').toLowerCase();
  /** @type {string[]} */
  const items = [];
  /** @type {string[]} */
  const keys = [];
  /** @param {GroupMsg} m */
  const sideOf = (m) => ({ mine: String(m.from ?? '').toLowerCase() === me, ts: Number(m.ts) || 0 });
  let lastDay = before ? dayKey(Number(before.ts) || 0) : '';
  /** @type {{mine: boolean, ts: number} | null} */
  let prev = before ? sideOf(before) : null;
  const now = Date.now();
  for (let i = 0; i < msgs.length; i++) {
    const m = msgs[i];
    const cur = sideOf(m);
    let grouped = groupedInGroup(prev, cur);
    const day = dayKey(cur.ts);
    if (day !== lastDay) {
      items.push('<li class="day-sep"><span>' + esc(dayLabel(cur.ts, now)) + '</span></li>');
      keys.push('d' + (start + i));
      lastDay = day;
      grouped = false;
    }
    items.push(groupBubbleHTML(m, cur.mine, grouped));
    keys.push('m' + (start + i));
    prev = cur;
  }
  return { items, keys };
}

/**
 * Draws the open group's notices and the window onto its transcript. A
 * sync that brought nothing leaves the DOM and the scroll position alone;
 * pages added or dropped above the reader keep what they read where it is.
 * `bottom` goes to the newest drawn message, `reveal` leaves the position
 * to the caller.
 * @param {{keepScroll?: boolean, bottom?: boolean, reveal?: boolean}} [opts]
 * @returns {void}
 */
export function renderGroupThread(opts = {}) {
  const g = /** @type {GroupRecord | null} */ (page.activeGroup);
  if (!g) return;
  const gid = g.group_id;
  const list = $('chat-msgs');
  const w = chat.groupWindows[gid] ?? null;
  const msgs = w ? w.msgs : [];
  /** @type {string[]} */
  const items = [];
  /** @type {string[]} */
  const keys = [];
  let n = 0;
  // The notices stand above the transcript's first message, as drawn whole.
  const notesShown = !w || w.start === 0 ? chat.groupNotesShown[gid] ?? [] : [];
  for (const note of notesShown) {
    items.push('<li class="sys-line">' + iconHTML('info') + esc(note) + '</li>');
    keys.push('n' + n++);
  }
  if (!w || msgs.length === 0) {
    items.push('<li class="thread-note">no messages yet — say g\'day to the group</li>');
    drawItems(list, 'group:' + gid, items);
    shownCount.set(gid, 0);
    setPill(false);
    markHits('none');
    return;
  }
  const sc = $('chat-scroll');
  const keepAt = sc.scrollTop;
  const wasNear = nearBottom();
  const end = w.start + msgs.length;
  const atEnd = end >= w.total;
  const before = shownCount.get(gid);
  const grew = before === undefined || w.total > before;
  const anchor = !opts.bottom && !opts.reveal ? anchorOf(sc) : null;
  const drawn = groupItems(msgs, w.before, w.start);
  const drew = drawKeyed(list, 'group:' + gid, items.concat(drawn.items), keys.concat(drawn.keys));
  if (opts.reveal) {
    // the caller scrolls to what it shows
  } else if (opts.bottom || (drew.fresh && !opts.keepScroll)) {
    scrollToBottom();
  } else if (opts.keepScroll || !atEnd) {
    restoreAnchor(sc, anchor, keepAt);
  } else if (drew.changed && (wasNear || grew)) {
    scrollToBottom();
  } else {
    restoreAnchor(sc, anchor, keepAt);
  }
  setPill(!atEnd && !opts.reveal);
  shownCount.set(gid, w.total);
  markHits(drew.changed && !opts.keepScroll && !opts.reveal ? 'auto' : 'none');
}

/**
 * Sends the composer's text to the open group. Only text travels in groups.
 * @returns {Promise<void>}
 */
export async function sendGroupComposed() {
  const g = /** @type {GroupRecord | null} */ (page.activeGroup);
  const text = composerText().trim();
  if (!g || !text) return;
  if (chat.stagedVesks) {
    toast('⚡ attached Vesks ride direct messages only — remove the chip', 'err');
    return;
  }
  const key = composerKey();
  try {
    const rec = await groupSend(toolArgs(), g.group_id, text);
    if (checkSubstitution(rec)) {
      toast('group send BLOCKED — member key changed (see banner)', 'err');
      return;
    }
    if (!rec || rec.code !== 0) throw new Error(runError(rec, 'gsend failed'));
    textSent(key);
    await syncGroup();
  } catch (e) {
    toast(short(e instanceof Error ? e.message : String(e), 120), 'err');
  }
}

/**
 * Leaves a group after confirmation.
 * @param {string} gid
 * @returns {Promise<void>}
 */
export async function leaveGroup(gid) {
  const g = chat.groupsCache.find((x) => x.group_id === gid);
  if (!g || !S.me) return;
  const title = groupTitle(g);
  const text = 'Leave "' + title + '"?\nRemaining members are notified; you can be re-invited.';
  if (!(await confirmDialog({ title: 'Leave group', text, confirmLabel: 'Leave' }))) return;
  try {
    const rec = await groupLeave(toolArgs(), gid);
    if (!rec || rec.code !== 0) {
      toast(runError(rec, 'leave failed'), 'err');
      return;
    }
    toast('left ' + title + ' — members notified', 'okay');
    if (isOpen(gid)) closeChat();
    await refreshGroups();
  } catch (e) {
    toast(short(String(e), 120), 'err');
  }
}
