// The chat fake as the chat benchmarks use it: carol's conversation of N
// messages, answered as the host answers (thread pages with limit and
// before, the history folder's stamp on every receive).
import { FakeChat, MIN, NOW } from '../tests/page/lib/chat_fake.mjs';
import { pagedHistory } from '../tests/page/lib/paged_history.mjs';

/**
 * Carol's conversation of `n` messages, one in three the user's own, one in
 * 97 a payment, seven minutes apart up to now.
 * @param {number} n
 * @param {FakeChat} [fake]
 */
export function conversation(n, fake = new FakeChat()) {
  for (let i = 0; i < n; i++) {
    const out = i % 3 === 0;
    fake.add('carol', {
      dir: out ? 'out' : 'in',
      text: (out ? 'sure — ' : 'message number ') + i + ' ' + 'lorem ipsum dolor '.repeat(1 + (i % 4)),
      ts: NOW - (n - i) * 7 * MIN,
      type: i % 97 === 0 ? 'payment' : 'msg',
    });
  }
  return hostLike(fake);
}

/**
 * The fake answering pages and stamps as the host does.
 * @param {FakeChat} fake
 */
export function hostLike(fake) {
  pagedHistory(fake);
  fake.override.chat_recv = (args) => {
    const rec = fake.answer('chat_recv', args);
    let n = 0;
    for (const c of fake.convos.values()) n += c.msgs.length;
    return { ...rec, history_stamp: 'n' + n };
  };
  return fake;
}
