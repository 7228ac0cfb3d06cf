// The composer in a group against the fake chat tool: groups carry text only,
// so the attach menu shows its value, file and locked-content entries
// disabled with the reason (hover text, description and a line in the menu),
// a press on one opens nothing, axe stays clean, and a direct conversation
// offers them again.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { axeResult } from './lib/axe.mjs';
import { FakeChat, MIN, NOW, chatSettings, openChatTab } from './lib/chat_fake.mjs';
import { openPage, pageRig, until } from './shell_harness.mjs';

const GID = 'grp_0123456789ab';
const REASON = 'Vesks and attachments ride direct messages only';
const ROWS = { image: '#cmp-file-row', file: '#cmp-file-row', value: '#cmp-value-row', locked: '#cmp-locked-row' };

function scene() {
  const fake = new FakeChat();
  fake.add('carol', { text: 'hi', ts: NOW - 60 * MIN });
  fake.groups = [{ group_id: GID, name: 'Plim crew', creator: 'alice', members: ['alice', 'carol'], member_count: 2 }];
  fake.groupData.set(GID, { notes: [], msgs: [{ from: 'carol', text: 'welcome', ts: NOW - 5 * MIN }] });
  return fake;
}

/**
 * Each entry of the open attach menu as assistive technology gets it (name,
 * description, disabled) and its hover text.
 */
async function menuEntries(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const hover = await page.$$eval('#cmp-attach-menu button[data-row]', (bs) => bs.map((b) => [b.dataset.row, b.title]));
    const out = [];
    for (const [row, title] of hover) {
      const { nodeId } = await cdp.send('DOM.querySelector', {
        nodeId: (await cdp.send('DOM.getDocument')).root.nodeId, selector: `#cmp-attach-menu button[data-row="${row}"]`,
      });
      const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
      const ax = nodes[0];
      const prop = (name) => ax.properties?.find((p) => p.name === name)?.value.value ?? false;
      out.push({ row, title, description: ax.description?.value ?? '', disabled: prop('disabled') });
    }
    return out;
  } finally {
    await cdp.detach();
  }
}

async function openMenu(page) {
  await page.click('#btn-attach');
  await page.waitForSelector('#cmp-attach-menu', { state: 'visible' });
}

async function seriousViolations(page) {
  const result = await axeResult(page, '#tab-chat');
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
}

describe('the composer in a group', () => {
  const rig = pageRig();

  test('a group disables Vesks, files and locked content with the reason; a direct conversation offers them again', async () => {
    const fake = scene();
    const { page, problems } = await openPage(rig.browser.context, rig.server.url, { host: fake.host(), settings: chatSettings(fake) });
    await openChatTab(page);
    await page.waitForSelector(`#group-list button[data-group="${GID}"]`);
    const offered = Object.keys(ROWS).map((row) => ({ row, title: '', description: '', disabled: false }));
    const refused = Object.keys(ROWS).map((row) => ({ row, title: REASON, description: REASON, disabled: true }));

    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await page.textContent('#th-name')) === '@carol');
    await openMenu(page);
    assert.deepEqual(await menuEntries(page), offered);
    assert.equal(await page.isHidden('#cmp-attach-note'), true);

    // The menu is open as the group opens: it closes, and shows the group's limits when opened again.
    await page.click(`#group-list button[data-group="${GID}"]`);
    await until(async () => (await page.$$('#chat-msgs > li.msg')).length === 1);
    assert.equal(await page.isHidden('#cmp-attach-menu'), true);
    await openMenu(page);
    assert.deepEqual(await menuEntries(page), refused);
    assert.equal(await page.textContent('#cmp-attach-note'), REASON);
    assert.equal(await page.isVisible('#cmp-attach-note'), true);
    assert.deepEqual(await seriousViolations(page), []);
    // Neither a click nor the keyboard opens what the group refuses.
    for (const row of Object.keys(ROWS)) {
      const entry = `#cmp-attach-menu button[data-row="${row}"]`;
      assert.equal(await page.isDisabled(entry), true, row);
      await page.click(entry, { force: true });
      await page.focus(entry);
      await page.keyboard.press('Enter');
      await page.keyboard.press('Space');
      for (const rowSel of new Set(Object.values(ROWS))) assert.equal(await page.isHidden(rowSel), true, row + ' opened ' + rowSel);
    }

    await page.click('#convo-list button[data-peer="carol"]');
    await until(async () => (await page.textContent('#th-name')) === '@carol');
    await openMenu(page);
    assert.deepEqual(await menuEntries(page), offered);
    assert.equal(await page.isHidden('#cmp-attach-note'), true);
    await page.click('#cmp-attach-menu button[data-row="value"]');
    assert.equal(await page.isVisible('#cmp-value-row'), true);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
