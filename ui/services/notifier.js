// Desktop notifications through the web view's Notification interface. The
// window grants it to the page's own origin only and raises itself when one
// is activated; anywhere else (a browser on the development server) nothing
// is asked and nothing is shown. One notification per tag: a newer one for
// the same conversation replaces the older.

/** @type {Map<string, Notification>} */
const shown = new Map();

/**
 * Whether notifications can be shown without asking anyone.
 * @returns {boolean}
 */
export function canNotify() {
  return typeof Notification === 'function' && Notification.permission === 'granted';
}

/**
 * Shows a notification; `onActivate` runs when the user activates it.
 * @param {{title: string, body: string, tag: string}} notice
 * @param {() => void} onActivate
 * @returns {boolean} whether it was handed to the desktop
 */
export function showNotice(notice, onActivate) {
  if (!canNotify()) return false;
  let n;
  try {
    shown.get(notice.tag)?.close();
    n = new Notification(notice.title, { body: notice.body, tag: notice.tag });
  } catch {
    return false;
  }
  shown.set(notice.tag, n);
  n.onclick = () => {
    forget(notice.tag, n);
    n.close();
    onActivate();
  };
  n.onclose = () => forget(notice.tag, n);
  return true;
}

/**
 * @param {string} tag
 * @param {Notification} n
 * @returns {void}
 */
function forget(tag, n) {
  if (shown.get(tag) === n) shown.delete(tag);
}

/**
 * Takes every notification this page showed off the desktop (on lock).
 * @returns {void}
 */
export function closeNotices() {
  for (const n of shown.values()) {
    try {
      n.close();
    } catch {
      // already gone
    }
  }
  shown.clear();
}
