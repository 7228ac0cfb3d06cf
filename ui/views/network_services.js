// The services of the wider local system shown on the network tab, in display
// order. Flags: data (carries user content), value (moves, holds or mints
// money), trust (encrypted or authenticated transport). Rows with a fleet flag
// live on other machines of the private network.

/**
 * @typedef {object} ServiceRow
 * @property {string} name
 * @property {string} dir      the service's home in the wider system
 * @property {number | null} port
 * @property {string | null} url
 * @property {string} icon
 * @property {string} desc
 * @property {boolean} data
 * @property {boolean} value
 * @property {boolean} trust
 * @property {string} note     what the trust rests on
 * @property {string} [host]   host name of a fleet row
 * @property {boolean} [fleet]
 */

/** @type {ServiceRow[]} */
export const SERVICES = [
  { name: 'Ruzededi chain node', dir: 'ruzededi/node', port: 9000, url: 'http://127.0.0.1:9000', icon: '⛓',
    desc: 'Consensus chain: receipts and data anchors land here.', data: false, value: true, trust: true,
    note: 'consensus-ordered, hash-chained blocks' },
  { name: 'Chain faucet', dir: 'ruzededi/faucet', port: 9001, url: 'http://127.0.0.1:9001', icon: '🚰',
    desc: 'Development faucet minting test funds.', data: false, value: true, trust: false,
    note: 'dev faucet has no auth' },
  { name: 'tallyd ledger', dir: 'tallyd', port: 8823, url: 'http://127.0.0.1:8823', icon: '◆',
    desc: 'Holds the money: agents, balances, holds, receipts.', data: true, value: true, trust: true,
    note: 'HMAC-signed writes per agent secret' },
  { name: 'vmarket compute market', dir: 'vmarket', port: 8824, url: 'http://127.0.0.1:8824', icon: '⚡',
    desc: 'Prices compute per unit, runs jobs, settles and anchors them.', data: true, value: true, trust: true,
    note: 'operator-signed holds at the ledger' },
  { name: 'Render provider adapter', dir: 'vmarket/providers/render', port: 8825, url: 'http://127.0.0.1:8825', icon: '🎞',
    desc: 'Runs render jobs for the market.', data: true, value: false, trust: false,
    note: 'loopback only, trusts the market' },
  { name: 'Inference provider adapter', dir: 'vmarket/providers/inference', port: 8826, url: 'http://127.0.0.1:8826', icon: '🧠',
    desc: 'Runs inference jobs for the market.', data: true, value: false, trust: false,
    note: 'loopback only, trusts the market' },
  { name: 'Relay + keyserver', dir: 'relay', port: 8830, url: 'http://127.0.0.1:8830', icon: '💬',
    desc: 'Stores sealed envelopes and published keys.', data: true, value: false, trust: true,
    note: 'ciphertext-blind, proof-of-possession fetch' },
  { name: 'Relay (second)', dir: 'relay', port: 8831, url: 'http://127.0.0.1:8831', icon: '💬',
    desc: 'A second relay, polled and merged on receive.', data: true, value: false, trust: true,
    note: 'ciphertext-blind, proof-of-possession fetch' },
  { name: 'rerozoz social server', dir: 'rerozoz', port: 8832, url: 'http://127.0.0.1:8832', icon: '#',
    desc: 'Workspaces, channels, threads, presence and listings.', data: true, value: false, trust: true,
    note: 'posts signed with Ed25519 identity keys' },
  { name: 'Marketplace', dir: 'marketplace', port: 8833, url: 'http://127.0.0.1:8833', icon: '🛒',
    desc: 'Locked-content listings and sales.', data: true, value: true, trust: true,
    note: 'sales settle through ledger receipts' },
  { name: 'Redemption desk', dir: 'redeem', port: 8834, url: 'http://127.0.0.1:8834', icon: '🏦',
    desc: 'Turns Vesks back into AU$ claims.', data: false, value: true, trust: true,
    note: 'operator-approved, HMAC-signed' },
  { name: 'Claims service', dir: 'claims', port: 8835, url: 'http://127.0.0.1:8835', icon: '🧾',
    desc: 'Tracks reserve claims behind every Vesk.', data: false, value: true, trust: true,
    note: 'operator-signed claim records' },
  { name: 'Phone bridge', dir: 'bridge', port: 8837, url: 'http://127.0.0.1:8837', icon: '🌉',
    desc: 'Lets a paired phone read transcripts and whitelisted files.', data: true, value: false, trust: true,
    note: 'bearer token, tailnet-only' },
  { name: 'Identity resolver', dir: 'resolver', port: 8838, url: 'http://127.0.0.1:8838', icon: '🔎',
    desc: 'Resolves handles to published keys across relays.', data: false, value: false, trust: false,
    note: 'answers are checked against pins' },
  { name: 'Payment bridge', dir: 'paybridge', port: 8839, url: 'http://127.0.0.1:8839', icon: '💳',
    desc: 'Paper top-ups from outside payment rails.', data: false, value: true, trust: true,
    note: 'operator-signed mints' },
  { name: 'veskx exchange', dir: 'veskx', port: 8843, url: 'http://127.0.0.1:8843', icon: '⇄',
    desc: 'Constant-product pools with PAPER vAUD and wBTC legs.', data: false, value: true, trust: true,
    note: 'Ed25519-signed writes per identity' },
  { name: 'Fleet relay', dir: 'relay', port: 8830, url: 'http://100.64.0.12:8830', icon: '💬', host: 'plim-box', fleet: true,
    desc: 'A relay on another machine of the private network.', data: true, value: false, trust: true,
    note: 'ciphertext-blind, tailnet transport' },
  { name: 'Fleet render node', dir: 'vmarket/providers/render', port: 8825, url: 'http://100.64.0.21:8825', icon: '🎞',
    host: 'gpu-shed', fleet: true,
    desc: 'A render provider on another machine of the private network.', data: true, value: false, trust: true,
    note: 'tailnet transport, paid through the market' },
  { name: 'veskchat tool', dir: 'veskchat', port: null, url: null, icon: '✉',
    desc: 'Identities, sealed messages, groups, invites, files.', data: true, value: true, trust: true,
    note: 'end-to-end encryption, pinned keys' },
  { name: 'Publishing tools', dir: 'rerozoz', port: null, url: null, icon: '📣',
    desc: 'Posts to channels and sells locked content.', data: true, value: true, trust: true,
    note: 'Ed25519-signed posts and unlocks' },
  { name: 'veskx client', dir: 'veskx', port: null, url: null, icon: '⇄',
    desc: 'Command-line client of the exchange.', data: false, value: true, trust: true,
    note: 'signs every write with the identity key' },
  { name: 'Vesk Wallet', dir: 'vesk-wallet', port: null, url: null, icon: '◈',
    desc: 'This application: a thin host around one page.', data: true, value: true, trust: true,
    note: 'holds no keys of its own; vault-locked identities' },
];
