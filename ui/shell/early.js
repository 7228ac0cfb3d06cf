// Asks the host the first thing boot needs to know (is there a vault?) while
// the stylesheet and the modules are still loading: the vault tool's answer
// then overlaps them, and boot takes it when it runs (bridge.js earlyAnswer).
// A classic script ahead of the stylesheet, so nothing waits for it.
(() => {
  const host = /** @type {any} */ (window).veskHost;
  if (!host) return;
  const asked = host.invoke('vault_status', {});
  asked.catch(() => {}); // boot reads a failure; until then it is nobody's
  Object.defineProperty(window, 'veskEarly', { value: { vault_status: asked }, configurable: true });
})();
