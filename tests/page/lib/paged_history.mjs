// The chat fake answering thread reads as the host does: with `limit` (and
// `before`), the page of the thread with its total and start.

/** @param {import('./chat_fake.mjs').FakeChat} fake */
export function pagedHistory(fake) {
  fake.override.read_history = (args) => {
    if (args.peer == null || args.limit == null) return undefined;
    if (!fake.convos.has(args.peer)) return { convos: [], thread: null, total: 0, start: 0 };
    const { msgs, ...head } = structuredClone(fake.convo(args.peer));
    const end = args.before == null ? msgs.length : Math.min(Math.max(args.before, 0), msgs.length);
    const start = Math.max(0, end - args.limit);
    return { convos: [], thread: { ...head, msgs: msgs.slice(start, end) }, total: msgs.length, start };
  };
  return fake;
}

/**
 * The chat fake answering group reads as the host does: veskchat_grecv and
 * read_history with `groupId` and `limit` (and `before`) give that page of
 * the transcript with its total and start.
 * @param {import('./chat_fake.mjs').FakeChat} fake
 */
export function pagedGroups(fake) {
  const pageOf = (args) => {
    const msgs = (fake.groupData.get(args.groupId) ?? { msgs: [] }).msgs;
    if (args.limit == null) return { msgs: structuredClone(msgs) };
    const end = args.before == null ? msgs.length : Math.min(Math.max(args.before, 0), msgs.length);
    const start = Math.max(0, end - args.limit);
    return { msgs: structuredClone(msgs.slice(start, end)), total: msgs.length, start };
  };
  fake.override.veskchat_grecv = (args) => {
    const notes = (fake.groupData.get(args.groupId) ?? { notes: [] }).notes;
    return { ok: true, code: 0, stdout: '', notes: [...notes], group_id: args.groupId, ...pageOf(args) };
  };
  const direct = fake.override.read_history;
  fake.override.read_history = (args) => {
    if (args.groupId == null) return typeof direct === 'function' ? direct(args) : undefined;
    return { group_id: args.groupId, ...pageOf(args) };
  };
  return fake;
}
