// Files in a thread: the received-files cache, one inline load per file id
// for the life of the page, and the body of a file message.
import { fileDataUrl, listFiles, receivedPath } from '../../services/files.js';
import { filesRecv } from '../../services/chat.js';
import { fileIdOf, filesReceived, kb } from '../../format/chat_format.js';
import { sentFileFacts } from '../../format/file_format.js';
import { esc, mid, short } from '../../format/format.js';
import { S } from '../../state/settings.js';
import { chat, toolArgs } from './state.js';
import { redrawMedia } from './extensions.js';

export const MEDIA_MAX_BYTES = 4194304;
const NOT_HERE = 'file not on this device yet — open Files ↻';


/**
 * The received-file entry of a file id in a peer's thread: the id must match
 * exactly and the file must come from that peer, so a message can show only
 * a file its sender really sent.
 * @param {string} fid
 * @param {string} peer
 * @returns {any}
 */
export function receivedEntry(fid, peer) {
  const list = Array.isArray(chat.filesCacheV3) ? chat.filesCacheV3 : [];
  const who = peer.toLowerCase();
  return list.find((e) => e && e.file_id === fid && typeof e.from === 'string' && e.from.toLowerCase() === who);
}

/**
 * Whether this page sent the file to the peer itself.
 * @param {string} fid
 * @param {string} peer
 * @returns {boolean}
 */
function sentTo(fid, peer) {
  return Boolean(chat.sentPaths[fid]) && chat.sentPeers[fid] === peer;
}

/**
 * The media index key of a file id in a peer's thread: the same id named in
 * two threads is looked up, and may fail, separately.
 * @param {string} fid
 * @param {string} peer
 * @returns {string}
 */
function mediaKey(fid, peer) {
  return peer + '\u0001' + fid;
}

/**
 * The last listing read and the thread read it went with: each poll reads the
 * thread afresh, so a new thread object means a new poll (and maybe new files).
 * @type {{round: object | null, done: Promise<void>}}
 */
let lastListing = { round: null, done: Promise.resolve() };

/**
 * Reads the received-files listing into the cache; errors keep the old one.
 * @returns {Promise<void>}
 */
function loadFilesList() {
  const done = (async () => {
    const me = S.me ?? '';
    try {
      chat.filesCacheV3 = await listFiles(me);
      chat.filesListedFor = me;
      chat.mediaEpoch++;
    } catch {
      // cards show what they can
    }
  })();
  lastListing = { round: chat.threadCache, done };
  return done;
}

/**
 * The listing as of this poll: read again at most once per poll, however
 * many messages name ids it does not hold.
 * @returns {Promise<void>}
 */
function listingOfThisPoll() {
  const round = chat.threadCache;
  return round && lastListing.round === round ? lastListing.done : loadFilesList();
}

/**
 * Fetches waiting files, then re-reads the listing unless the fetch found
 * nothing new and counts as many received files as the cache holds (the
 * listing would read the same; a file a message receive assembled shows in
 * that count). A failing fetch or one whose output says nothing readable
 * still lists; a failing listing keeps the old cache.
 * @returns {Promise<void>}
 */
export async function refreshFilesCache() {
  if (!S.me) return;
  let got = null;
  try {
    got = filesReceived(await filesRecv(toolArgs()));
  } catch {
    // the listing below still shows what is on disk
  }
  if (chat.filesListedFor === S.me && got && got.fresh === 0 && got.total === chat.filesCacheV3.length) return;
  await loadFilesList();
}

/**
 * Where this page can read a file id of a peer's thread from, or null.
 * @param {string} fid
 * @param {string} peer
 * @returns {Promise<string | null>}
 */
async function mediaPath(fid, peer) {
  if (sentTo(fid, peer)) return chat.sentPaths[fid];
  let entry = receivedEntry(fid, peer);
  if (!entry) {
    // The file may have landed with this poll's receive, after the last
    // listing: look once more before calling it absent.
    await listingOfThisPoll();
    entry = receivedEntry(fid, peer);
  }
  if (!entry) return null;
  if (entry.path) return String(entry.path);
  if (entry.name) {
    return receivedPath(S.me ?? '', String(entry.name));
  }
  return null;
}

/**
 * Loads one file of a peer's thread for inline display, at most once per file
 * id and thread for the life of the page; a failure is kept and never retried.
 * @param {string} fid
 * @param {string} peer
 * @returns {Promise<void>}
 */
export async function hydrateMedia(fid, peer) {
  const key = mediaKey(fid, peer);
  if (chat.mediaIdx[key]) return;
  chat.mediaIdx[key] = { st: 'loading' };
  chat.mediaEpoch++;
  try {
    const path = await mediaPath(fid, peer);
    if (!path) throw new Error(NOT_HERE);
    const d = await fileDataUrl(S.me ?? '', path, MEDIA_MAX_BYTES);
    chat.mediaIdx[key] = { st: 'ready', d };
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    chat.mediaIdx[key] = { st: 'fail', err: short(text, 110) };
  }
  chat.mediaEpoch++;
  redrawMedia();
}

/**
 * @param {string} ico
 * @param {string} nameHtml
 * @param {string} subHtml
 * @returns {string}
 */
function fileCard(ico, nameHtml, subHtml) {
  return '<div class="file-card"><span class="fc-ico" aria-hidden="true">' + ico + '</span><span class="fc-text">' +
    '<span class="fc-name">' + nameHtml + '</span>' + (subHtml ? '<span class="fc-sub">' + subHtml + '</span>' : '') +
    '</span></div>';
}

/**
 * The media state a file message of a peer's thread depends on, for the
 * render cache.
 * @param {string} text
 * @param {string} peer
 * @returns {string}
 */
export function mediaStateKey(text, peer) {
  const fid = fileIdOf(text);
  return fid ? fid + ':' + (chat.mediaIdx[mediaKey(fid, peer)]?.st ?? 'none') + ':' + chat.mediaEpoch + ':' + (sentTo(fid, peer) ? 1 : 0) : 'nofid';
}

/**
 * Whether a file id's lookup found no path on this device.
 * @param {{st: string, err?: string} | undefined} media
 * @returns {boolean}
 */
function notHere(media) {
  return media?.st === 'fail' && media.err === NOT_HERE;
}

/**
 * The card of a file the user sent that this page cannot show: after a
 * reload (or from another device) the page no longer knows where it was
 * sent from, but the message names the file.
 * @param {{text?: string, name?: unknown, size?: unknown, sha256?: unknown}} m
 * @returns {string}
 */
function sentFileCard(m) {
  const f = sentFileFacts(m);
  const name = f.name || 'file';
  const parts = [];
  if (f.size > 0) parts.push(esc(kb(f.size)) + ' KB');
  if (f.sha256) parts.push('sha ' + esc(mid(f.sha256, 10, 8)) + '…');
  parts.push('sent by you');
  return fileCard(/\.pdf$/i.test(name) ? '📕' : '📄', esc(name), parts.join(' · '));
}

/**
 * The body of a file message in a peer's thread: a card, a loading line, or
 * the picture.
 * @param {{text?: string, dir?: string, name?: unknown, size?: unknown, sha256?: unknown}} m
 * @param {string} peer
 * @returns {string}
 */
export function mediaBodyHTML(m, peer) {
  const text = String(m.text ?? '');
  const fid = fileIdOf(text);
  if (!fid) return fileCard('📄', esc(short(text, 60)), '');
  const key = mediaKey(fid, peer);
  if (notHere(chat.mediaIdx[key]) && sentTo(fid, peer)) {
    // Looked up before this page's own send of it had answered: now it knows the path.
    delete chat.mediaIdx[key];
  }
  const media = chat.mediaIdx[key];
  if (!media) {
    hydrateMedia(fid, peer);
    return '<div class="media-loading dim">loading media… (' + esc(short(fid, 18)) + ')</div>';
  }
  if (media.st === 'loading') return '<div class="media-loading dim">loading media…</div>';
  // Not on this device: a file the user sent still shows as theirs, from what its message says.
  if (notHere(media) && m.dir === 'out') return sentFileCard(m);
  if (media.st === 'fail') return fileCard('📄', 'attachment', '<span class="err">' + esc(media.err) + '</span>');
  const d = media.d || {};
  const entry = receivedEntry(fid, peer);
  const anchor = entry && entry.anchor_tx
    ? '<div class="media-anchor">⚓ ' + '<span class="mono-trunc" title="' + esc(entry.anchor_tx) + '">' +
      esc(mid(entry.anchor_tx, 10, 8)) + '</span></div>'
    : '';
  const name = String(d.name ?? 'file');
  if (d.is_image) {
    return '<figure class="media-img-wrap"><img class="media-img" src="' + esc(d.data_url) + '" alt="' + esc(name) +
      '" title="' + esc(name + ' — click to zoom') + '" tabindex="0">' +
      '<figcaption class="media-cap">' + esc(name) + ' · ' + esc(kb(d.size)) + ' KB · sha ' +
      esc(mid(d.sha256 ?? '', 8, 6)) + '…</figcaption>' + anchor + '</figure>';
  }
  const ico = d.mime === 'application/pdf' ? '📕' : '📄';
  return fileCard(ico, esc(name), esc(kb(d.size)) + ' KB · ' + esc(d.mime ?? '') + ' · sha ' +
    esc(mid(d.sha256 ?? '', 10, 8)) + '…') + anchor;
}
