// A fake host with a vault that behaves like the vault tool: one right
// password, five tries, then a cooldown; and a passkey state the test sets.
// Used by the lock-screen and drawer page tests (no rebuild needed).

export const RIGHT = 'correct horse 42';

/**
 * @param {{exists?: boolean, cooldown?: number, passkey?: any, over?: Record<string, (args: any) => any>}} [opts]
 */
export function fakeVaultHost(opts = {}) {
  const vault = {
    exists: opts.exists ?? true,
    failures: 0,
    cooldown: opts.cooldown ?? 0,
    sealedWith: /** @type {Array<string | null>} */ ([]),
  };
  const passkey = opts.passkey ?? { enrolled: false, require_passkey: true, credentials: [] };
  const table = {
    vault_status: () => ({ ok: true, vault_exists: vault.exists, vaulted: vault.exists ? ['alice'] : [], unsealed: [],
      iters: 200000, cooldown_remaining_s: vault.cooldown }),
    vault_unlock: ({ password }) => {
      if (vault.cooldown > 0) {
        return { ok: false, bad_password: false, locked_out: true, attempts_remaining: 0, cooldown_remaining_s: vault.cooldown };
      }
      if (password === RIGHT) {
        vault.failures = 0;
        return { ok: true, bad_password: false, locked_out: false, attempts_remaining: 5, unsealed: ['alice'] };
      }
      vault.failures += 1;
      if (vault.failures >= 5) {
        vault.failures = 0;
        vault.cooldown = 60;
        return { ok: false, bad_password: true, locked_out: true, attempts_remaining: 0, cooldown_remaining_s: 60 };
      }
      return { ok: false, bad_password: true, locked_out: false, attempts_remaining: 5 - vault.failures, cooldown_remaining_s: 0 };
    },
    vault_lock: ({ password }) => {
      vault.sealedWith.push(password);
      return { ok: true, sealed: ['alice'] };
    },
    webauthn_state: () => ({ ttl_s: 120, fresh_assertion: false, path: '/tmp/x/webauthn.json', note: '', ...passkey }),
    list_identities: () => ['alice'],
    my_id_code: ({ me }) => ({ handle: me, code: 'plim-ab3d-7q', fingerprint: 'AB3D-7QXX-YY' }),
    svc_status: () => ({ tallyd: { ok: true, info: {} }, relay: { ok: true, info: {} }, market: { ok: true, info: {} } }),
    relay_probe: () => ({ ok: true }),
    owned_agent_ids: () => ({}),
    tallyd_report: () => ({ day: 1, agents: [] }),
    tallyd_receipts: () => [],
    veskchat_home_info: () => ({ home: '/home/u/veskchat' }),
    ...(opts.over || {}),
  };
  const host = (name, args) => {
    const fn = table[name];
    if (!fn) throw name + ' is not available in this build yet';
    return fn(args);
  };
  return { host, vault, passkey };
}
