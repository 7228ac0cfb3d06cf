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
