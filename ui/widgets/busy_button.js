// One run at a time behind a button that moves value. The host queues every
// command, so a second click or a held Enter while a transfer is under way
// would send it again: while one runs, the next press does nothing, and from
// the moment the value leaves the page the button is disabled and says so.

/**
 * @typedef {object} BusyRun
 * @property {() => void} busy  marks the button busy (call it when the value is about to leave)
 */

/**
 * A runner for the button: `run(work)` runs `work` unless a run is under way,
 * and gives the button back (label, enabled, focus) however the run ends.
 * @param {HTMLButtonElement} btn
 * @param {string} busyLabel  the button's text while the value is on its way
 * @returns {{run: (work: (r: BusyRun) => Promise<void>) => Promise<void>, running: () => boolean}}
 */
export function oneAtATime(btn, busyLabel) {
  let running = false;
  return {
    running: () => running,
    async run(work) {
      if (running) return;
      running = true;
      const label = btn.textContent;
      let hadFocus = false;
      try {
        await work({
          busy() {
            hadFocus = document.activeElement === btn;
            btn.disabled = true;
            btn.setAttribute('aria-busy', 'true');
            btn.textContent = busyLabel;
          },
        });
      } finally {
        running = false;
        btn.disabled = false;
        btn.removeAttribute('aria-busy');
        btn.textContent = label;
        // A disabled button loses focus; give it back unless something else took it.
        if (hadFocus && (document.activeElement === document.body || document.activeElement === null)) btn.focus();
      }
    },
  };
}
