// The pure rules of the background receive: the period setting, which
// conversations grew, the read mark of a conversation that first appears,
// and the notification decision and texts.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { grownSince, noticeFor, normaliseRecvEvery, seenForNewConvo, shouldNotify } from '../../ui/format/notify_rules.js';

// A payment as the chat tool records it: the ledger-confirmed cents beside the payer's text.
const pay = (cents, verified = true) => ({ dir: 'in', type: 'payment', cents, verified, text: `⚡ bob sent you ${(cents / 100).toFixed(2)} B-VESKS · memo · settle id rc_1` });

describe('notification rules', () => {
  test('the receive period is 0 or 10..600 seconds, anything else 30', () => {
    const cases = [['30', 30], ['0', 0], ['10', 10], ['600', 600], ['9', 30], ['601', 30], ['-5', 30], ['', 30],
      ['abc', 30], ['12.5', 30], [' 45 ', 45], [120, 120], [null, 30], [undefined, 30]];
    for (const [input, want] of cases) assert.equal(normaliseRecvEvery(input), want, JSON.stringify(input));
  });

  test('the decision table: off, muted, and the conversation on screen in a focused window stay silent', () => {
    for (const enabled of [true, false]) {
      for (const muted of [true, false]) {
        for (const focused of [true, false]) {
          for (const onScreen of [true, false]) {
            const want = enabled && !muted && !(focused && onScreen);
            assert.equal(shouldNotify({ enabled, muted, focused, onScreen }), want,
              JSON.stringify({ enabled, muted, focused, onScreen }));
          }
        }
      }
    }
  });

  test('growth since the previous read, with new conversations starting from 0', () => {
    const previous = new Map([['carol', 3], ['dave', 5]]);
    const list = [{ peer: 'carol', count: 4 }, { peer: 'dave', count: 5 }, { peer: 'erin', count: 2 }, { peer: '', count: 9 }];
    assert.deepEqual(grownSince(previous, list), [
      { peer: 'carol', before: 3, count: 4, isNew: false },
      { peer: 'erin', before: 0, count: 2, isNew: true },
    ]);
  });

  test('a new conversation counts as read up to the user\'s own latest message', () => {
    assert.equal(seenForNewConvo([]), 0);
    assert.equal(seenForNewConvo([{ dir: 'in' }, { dir: 'in' }]), 0);
    assert.equal(seenForNewConvo([{ dir: 'out' }, { dir: 'in' }]), 1);
    assert.equal(seenForNewConvo([{ dir: 'in' }, { dir: 'out' }, { dir: 'in' }, { dir: 'in' }]), 2);
    assert.equal(seenForNewConvo([{ dir: 'in' }, { dir: 'out' }]), 2);
  });

  test('texts: payments summed, text only on request and never as markup, nothing for outgoing only', () => {
    const hostile = { dir: 'in', type: 'msg', text: 'look <a href="x">here</a> & <b>now</b>' };
    const cases = [
      [[{ dir: 'in', type: 'msg', text: 'secret plans' }], false, 'new message'],
      [[{ dir: 'in', type: 'msg', text: 'secret plans' }], true, 'secret plans'],
      [[hostile], true, 'look &lt;a href="x"&gt;here&lt;/a&gt; &amp; &lt;b&gt;now&lt;/b&gt;'],
      [[pay(250)], false, 'sent you 2.50 Vesks'],
      [[pay(250), { dir: 'in', text: 'thanks' }, pay(25)], true, 'sent you 2.75 Vesks'],
      [[{ dir: 'in', type: 'payment', text: 'garbled' }], false, 'new message'],
      // A notice the ledger did not confirm is no money: no sum, in either mode.
      [[pay(50000, false)], false, 'new message'],
      [[pay(50000, false)], true, 'bob claims a payment — not confirmed by the ledger'],
      [[{ ...pay(50000), verified: undefined }], false, 'new message'],
      [[pay(250), pay(50000, false)], false, 'sent you 2.50 Vesks'],
      // The sum is the recorded cents, whatever the text says.
      [[{ ...pay(100), text: '⚡ bob sent you 900.00 B-VESKS · settle id rc_1' }], false, 'sent you 1.00 Vesks'],
      [[{ dir: 'in', text: '   ' }], true, 'new message'],
      [[{ dir: 'in', text: 'x'.repeat(300) }], true, 'x'.repeat(140) + '…'],
    ];
    for (const [fresh, showText, body] of cases) {
      assert.deepEqual(noticeFor('bob', fresh, showText), { title: '@bob', body, tag: 'vesk-dm:bob' });
    }
    assert.equal(noticeFor('bob', [{ dir: 'out', text: 'mine' }], true), null);
    assert.equal(noticeFor('bob', [], false), null);
  });
});
