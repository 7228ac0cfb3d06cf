// The reference stack the locked-content tests share: publishing tools on,
// alice funded with what the test needs and bob with 10 Vesks, the page's
// host reachable as either, and alice's ledger balance.
import { after, before } from 'node:test';
import { fundedIdentity, json, startStack } from './market_stack.mjs';

/** The marker bob's tool writes into a message for a listing. */
export const lockedMarker = (title, cents, id) =>
  `🔒 LOCKED: ${title} — ${cents}c (${(cents / 100).toFixed(2)} B-VESKS) Unlock with: dovovud.py buy-unlock ${id}`;

/**
 * Registers the stack's start and stop around the enclosing describe.
 * @param {number} aliceCents
 */
export function useLockedStack(aliceCents) {
  const rig = {
    /** @type {any} */ stack: null,
    /** @type {string | null} why the stack cannot run here */ skip: null,
    /** @type {string | null} */ aliceAgent: null,
    /** Runs a host command from the page, as whichever identity `args.me` names. */
    host: (page, name, args) => page.evaluate(([n, a]) => /** @type {any} */ (window).veskHost.invoke(n, a), [name, args]),
    /** @returns {Promise<number>} */
    balance: async () => (await json(`${rig.stack.url.ledger}/account/${rig.aliceAgent}`)).balance_cents,
  };
  before(async () => {
    rig.stack = await startStack({ publishing: true });
    const alice = await fundedIdentity(rig.stack, 'alice', aliceCents);
    rig.aliceAgent = alice.agent;
    rig.skip = alice.skip ?? (await fundedIdentity(rig.stack, 'bob', 1000)).skip;
  });
  after(async () => rig.stack?.stop());
  return rig;
}
