// Entry point: wires the shell and the lock screen, then boots. Every other
// view loads on first use (view_loader.js), so a locked start parses only
// what the lock screen needs.
import { boot } from './shell/boot.js';
import { renderContext } from './widgets/context.js';
import { wireShell } from './shell/shell.js';
import { installShortcuts } from './shell/tabs.js';
import { wireLock } from './views/lock.js';
import { pkProbe } from './services/passkeys.js';
import { installWindowHost } from './services/window_host.js';

wireShell();
installShortcuts();
installWindowHost();
wireLock();
// Only warms the capability cache: whoever needs passkeys asks again and draws what it finds.
pkProbe().catch(() => {});
renderContext();

/** The route boot took, for diagnostics: 'shell', 'lock', 'onboard' or 'main'. */
export const booted = boot().then((route) => {
  document.documentElement.dataset.route = route;
  return route;
});
