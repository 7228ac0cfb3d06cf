// Entry point: wires the shell and the views, then boots.
import { boot } from './boot.js';
import { renderContext } from './context.js';
import { wireShell } from './shell.js';
import { installShortcuts } from './tabs.js';
import { wireAgents } from './views/agents.js';
import { wireChat } from './views/chat/index.js';
import { wireCompute } from './views/compute.js';
import { wireExchange } from './views/exchange.js';
import { wireNetwork } from './views/network.js';
import { wireWallet } from './views/wallet.js';

wireShell();
installShortcuts();
wireWallet();
wireChat();
wireCompute();
wireExchange();
wireAgents();
wireNetwork();
renderContext();

/** The route boot took, for diagnostics: 'shell', 'lock', 'onboard' or 'main'. */
export const booted = boot().then((route) => {
  document.documentElement.dataset.route = route;
  return route;
});
