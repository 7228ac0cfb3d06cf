// Entry point: wires the shell and the views, then boots.
import { boot } from './boot.js';
import { renderContext } from './context.js';
import { wireShell } from './shell.js';
import { installShortcuts } from './tabs.js';
import { wireAgents } from './views/agents.js';
import { wireBackground } from './views/chat/background.js';
import { wireChat } from './views/chat/index.js';
import { wireCommunity } from './views/community/index.js';
import { wireCompute } from './views/compute.js';
import { wireContacts } from './views/contacts.js';
import { wireDrawer } from './views/drawer.js';
import { wireExchange } from './views/exchange.js';
import { wireFiles } from './views/files.js';
import { wireLock } from './views/lock.js';
import { wireNetwork } from './views/network.js';
import { wireOnboarding } from './views/onboarding.js';
import { wireWallet } from './views/wallet.js';
import { pkProbe } from './webauthn.js';

wireShell();
installShortcuts();
wireWallet();
wireChat();
wireBackground();
wireCommunity();
wireCompute();
wireExchange();
wireAgents();
wireNetwork();
wireContacts();
wireFiles();
wireLock();
wireOnboarding();
wireDrawer();
pkProbe().catch(() => {});
renderContext();

/** The route boot took, for diagnostics: 'shell', 'lock', 'onboard' or 'main'. */
export const booted = boot().then((route) => {
  document.documentElement.dataset.route = route;
  return route;
});
