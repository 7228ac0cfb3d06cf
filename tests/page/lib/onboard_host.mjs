// A fake host for onboarding that keeps identities and a vault, and the step
// helpers the onboarding tests share.
import { until } from '../shell_harness.mjs';

export const WORDS = 'legal winner thank year wave sausage worth useful legal winner thank yellow';

/**
 * A host with no identity at first; `over` replaces single commands.
 * @param {Record<string, (args: any) => any>} [over]
 */
export function onboardHost(over = {}) {
  const state = { ids: /** @type {string[]} */ ([]), vault: false, created: /** @type {any[]} */ ([]) };
  const table = {
    vault_status: () => ({ ok: true, vault_exists: state.vault, vaulted: [], unsealed: [], iters: 200000, cooldown_remaining_s: 0 }),
    list_identities: () => state.ids.slice().sort(),
    seed_mnemonic: () => ({ mnemonic: WORDS }),
    account_create: ({ handle, mnemonic }) => {
      state.created.push({ handle, mnemonic });
      if (state.ids.includes(handle)) {
        return { code: 1, ok: false, stdout: '', stderr: `identity '${handle}' already exists on this device — restore with: recover` };
      }
      state.ids.push(handle);
      return { code: 0, ok: true, stdout: `✔ identity @${handle} created`, stderr: '' };
    },
    veskchat_cli: () => ({ code: 0, ok: true, stdout: 'recovered', stderr: '' }),
    import_identity_json: ({ text }) => {
      const handle = JSON.parse(text).handle.toLowerCase();
      state.ids.push(handle);
      return { handle, path: `/tmp/h/data/identities/${handle}.json` };
    },
    import_identity_container: ({ password }) => (password === 'export-pass-1'
      ? (state.ids.push('carol'), { ok: true, handle: 'carol', path: '/x/carol.json' })
      : { ok: false, error: 'wrong export password or damaged container' }),
    vault_setup: () => { state.vault = true; return { ok: true, vault_exists: true }; },
    vault_lock: () => ({ ok: true, sealed: state.ids }),
    my_id_code: ({ me }) => ({ handle: me, code: 'plim-q7rt-2k', fingerprint: 'Q7RT-2KAB-CD' }),
    webauthn_state: () => ({ enrolled: false, require_passkey: true, credentials: [] }),
    svc_status: () => ({ tallyd: { ok: true, info: {} }, relay: { ok: true, info: {} }, market: { ok: true, info: {} } }),
    relay_probe: () => ({ ok: true }),
    owned_agent_ids: () => ({}),
    tallyd_report: () => ({ day: 1, agents: [] }),
    tallyd_receipts: () => [],
    ...over,
  };
  const host = (name, args) => {
    const fn = table[name];
    if (!fn) throw name + ' is not available in this build yet';
    return fn(args);
  };
  return { host, state };
}

/** The ids of the onboarding steps showing. */
export const visibleStep = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#onboard .ob-step')].filter((s) => !s.hidden).map((s) => s.id));

/** Waits for one visible step. */
export async function onStep(page, id) {
  await until(async () => JSON.stringify(await visibleStep(page)) === JSON.stringify([id]), 8000);
}
