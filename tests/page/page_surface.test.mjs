// How views plug into the shell and the messenger, and how page state
// changes, imported straight from ui/ into node: the registries keep their
// order, one faulty listener leaves the others running, and no module can
// assign a field of the page state.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  addEscapeFallback, addEscapeLayer, announceLock, announceMainEntered, announceSettingsSaved,
  closeTopLayer, onLock, onMainEntered, onSettingsSaved, registerTab, runTabHook, tabHooksOf,
} from '../../ui/state/view_surface.js';
import {
  closedConversation, offerContacts, openedChannel, openedDirect, openedGroup, page, setContacts, setOpenThread,
} from '../../ui/state/state.js';
import { composerKeyConsumed, liveChannelPoll, provideChannelFeed } from '../../ui/views/chat/extensions.js';

/** Console errors of `run`, which the surface uses for faults no listener drew. */
async function consoleErrors(run) {
  const seen = [];
  const was = console.error;
  console.error = (...args) => seen.push(args.map(String).join(' '));
  try {
    await run();
  } finally {
    console.error = was;
  }
  return seen;
}

describe('the view surface', () => {
  test('a second registration for a tab adds to the first; a failing hook is reported, never thrown', async () => {
    const ran = [];
    registerTab('t1', { show: () => ran.push('show'), poll: () => ran.push('poll 1') });
    registerTab('t1', { poll: () => { ran.push('poll 2'); throw new Error('boom'); } });
    await runTabHook('t1', 'show');
    const errors = await consoleErrors(() => runTabHook('t1', 'poll'));
    assert.deepEqual(ran, ['show', 'poll 2']);
    assert.equal(errors.length, 1);
    assert.match(errors[0], /t1 poll.*boom/);
    assert.equal(tabHooksOf('nobody').show, undefined);
    await runTabHook('nobody', 'show');
  });

  test('every listener runs though one throws or rejects, and gets the event argument', async () => {
    const ran = [];
    onLock(() => ran.push('lock a'));
    onLock(() => { throw new Error('untidy'); });
    onLock(() => ran.push('lock c'));
    onMainEntered(async () => { throw new Error('no data'); });
    onMainEntered(() => ran.push('entered'));
    onSettingsSaved((changed) => ran.push(`saved ${changed}`));
    const errors = await consoleErrors(async () => {
      announceLock();
      await announceMainEntered();
      await announceSettingsSaved(true);
    });
    assert.deepEqual(ran, ['lock a', 'lock c', 'entered', 'saved true']);
    assert.equal(errors.length, 2);
  });

  test('Escape closes the top-most open layer only, and the fallbacks only when none is open', () => {
    const closed = [];
    const open = { low: true, high: true };
    addEscapeLayer({ isOpen: () => open.low, close: () => { closed.push('low'); open.low = false; } });
    addEscapeLayer({ isOpen: () => open.high, close: () => { closed.push('high'); open.high = false; } }, { top: true });
    addEscapeFallback(() => closed.push('menus'));
    closeTopLayer();
    closeTopLayer();
    closeTopLayer();
    assert.deepEqual(closed, ['high', 'low', 'menus']);
  });
});

describe('the page state', () => {
  test('no field can be assigned from outside', () => {
    assert.throws(() => { /** @type {any} */ (page).activePeer = 'mallory'; }, TypeError);
    assert.throws(() => { /** @type {any} */ (page).sessionPw = 'pw'; }, TypeError);
    assert.equal(page.activePeer, null);
  });

  test('the open conversation changes as a whole', () => {
    setOpenThread({ seq: 1 });
    openedDirect('bob');
    assert.deepEqual([page.activePeer, page.selectedPeer, page.activeGroup, page.activeChannel], ['bob', 'bob', null, null]);
    assert.deepEqual(page.openThread, { seq: 1 }, 'a direct conversation leaves the thread pane to the social layer');
    openedGroup({ group_id: 'g1' });
    assert.deepEqual([page.activePeer, page.selectedPeer, page.activeChannel, page.openThread], [null, null, null, null]);
    openedChannel('c1');
    assert.deepEqual([page.activeGroup, page.activeChannel], [null, 'c1']);
    closedConversation();
    assert.deepEqual([page.activePeer, page.activeGroup, page.activeChannel, page.openThread], [null, null, null, null]);
  });

  test('a view offering contacts it read keeps a list the Contacts tab already has', () => {
    offerContacts([{ handle: 'first' }]);
    offerContacts([{ handle: 'stale' }]);
    assert.deepEqual(page.contactsCache, [{ handle: 'first' }]);
    setContacts([{ handle: 'fresh' }]);
    assert.deepEqual(page.contactsCache, [{ handle: 'fresh' }]);
  });
});

describe('the messenger extensions', () => {
  test('a composer key is consumed by the first handler that takes it; channels poll only while live', () => {
    const box = /** @type {any} */ ({});
    const key = /** @type {any} */ ({ key: 'Enter' });
    assert.equal(composerKeyConsumed(box, key), false);
    assert.equal(liveChannelPoll(), null);
    let live = false;
    const poll = () => 'polled';
    provideChannelFeed({ live: () => live, poll });
    assert.equal(liveChannelPoll(), null);
    live = true;
    assert.equal(liveChannelPoll(), poll);
  });
});
