// The money paths' fakes: the market and exchange world with a small ledger
// that keeps receipts, can hold a call until the test lets it go, and can take
// a value-moving call and then lose its answer (the host's "outcome_unknown"
// or "timeout"); and the page's review dialog read and answered as a user would.
import { FakeWorld } from './market_fake.mjs';
import { hostFailure, until } from '../shell_harness.mjs';
import { readDialog } from './dialog.mjs';

/**
 * @typedef {object} Lost
 * @property {string} kind    the failure kind the page is given
 * @property {'moved' | 'not_moved' | 'other_memo'} ledger  what the ledger did with the request
 */

export class MoneyWorld extends FakeWorld {
  constructor() {
    super();
    this.agents.push({ agent_id: 'ag-carol', name: 'veskchat:carol', balance: 0, spent_today_cents: 0, cap: 10000, open_holds: 0 });
    /** @type {any[]} receipts in settle order, settled_at in ms as the ledger writes them */
    this.receipts = [];
    /** @type {Record<string, Lost>} command -> how its answer is lost */
    this.lost = {};
    /** @type {Record<string, Promise<void>>} command -> held until the promise settles */
    this.gates = {};
  }

  /**
   * Holds every call of `name` until the returned function is called.
   * @param {string} name
   * @returns {() => void}
   */
  hold(name) {
    /** @type {() => void} */
    let release = () => {};
    this.gates[name] = new Promise((ok) => { release = ok; });
    return () => {
      delete this.gates[name];
      release();
    };
  }

  /** @param {string} handle */
  agentOf(handle) {
    return this.agents.find((a) => a.name === 'veskchat:' + handle)?.agent_id;
  }

  receipt(fields) {
    const r = { receipt_id: 'rc_' + String(this.receipts.length + 1).padStart(8, '0'), settled_at: Date.now(), memo: '', ...fields };
    this.receipts.push(r);
    return r;
  }

  /**
   * A value-moving call: what the ledger does, then the answer or its loss.
   * @param {string} name
   * @param {any} fields  the receipt the ledger writes
   * @param {any} answer
   */
  move(name, fields, answer) {
    const lost = this.lost[name];
    if (!lost) {
      this.receipt(fields);
      return { ...answer, receipt_id: this.receipts.at(-1).receipt_id };
    }
    if (lost.ledger === 'moved') this.receipt(fields);
    if (lost.ledger === 'other_memo') this.receipt({ ...fields, memo: fields.memo + ' (another)' });
    throw hostFailure(lost.kind, 'the ledger took the request but did not answer: the payment may have gone through — ' +
      "check the wallet's activity before sending again");
  }

  host() {
    const base = super.host();
    return async (name, args) => {
      if (this.gates[name]) await this.gates[name];
      if (this.failures[name]) throw this.failures[name];
      switch (name) {
        case 'tallyd_receipts': return this.receipts;
        case 'tallyd_transfer': {
          const to = this.agentOf(args.toHandle);
          if (!to) throw 'by-handle lookup returned no agent_id';
          return this.move(name, { kind: 'transfer', agent_id: this.agentOf(args.fromHandle), to_agent_id: to, cents: args.cents, memo: args.memo },
            { ok: true, cents: args.cents });
        }
        case 'tallyd_topup': {
          const to = this.agentOf(args.handle);
          return this.move(name, { kind: 'topup', agent_id: '', to_agent_id: to, cents: args.cents, memo: 'paper top-up' },
            { topped_up_cents: args.cents, agent_id: to });
        }
        default: return base(name, args);
      }
    };
  }
}

/**
 * Waits for the page's dialog to show and to take answers (a dialog that has
 * just appeared ignores its buttons for a moment), then reads it.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<{title: string, text: string, ok: string, cancel: string}>}
 */
export async function reviewShown(page) {
  await page.waitForSelector('#dialog', { state: 'visible' });
  await page.waitForSelector('#dialog-ok:not([aria-disabled="true"])');
  const seen = await readDialog(page);
  return {
    title: seen.title,
    text: seen.text,
    ok: await page.textContent('#dialog-ok') ?? '',
    cancel: await page.textContent('#dialog-cancel') ?? '',
  };
}

/**
 * Answers the showing dialog: its confirm button, its cancel button, or Escape.
 * @param {import('playwright-core').Page} page
 * @param {'ok' | 'cancel' | 'escape'} how
 */
export async function answerReview(page, how) {
  if (how === 'escape') await page.keyboard.press('Escape');
  else await page.click(how === 'ok' ? '#dialog-ok' : '#dialog-cancel');
  await until(async () => !(await page.isVisible('#dialog')));
}

/**
 * Presses a button that asks first, and agrees once its dialog takes answers.
 * @param {import('playwright-core').Page} page
 * @param {string} selector
 * @returns {Promise<{title: string, text: string, ok: string, cancel: string}>}  what the dialog said
 */
export async function pressAndAgree(page, selector) {
  await page.click(selector);
  const seen = await reviewShown(page);
  await answerReview(page, 'ok');
  return seen;
}

/**
 * The calls of one command so far.
 * @param {{name: string, args: any}[]} calls
 * @param {string} name
 */
export function callsOf(calls, name) {
  return calls.filter((c) => c.name === name);
}
