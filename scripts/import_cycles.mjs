#!/usr/bin/env node
// Prints every cycle in the static import graph of the page's modules and
// exits 1 when there is one. Dynamic import() is lazy and left out: a module
// loaded on first use cannot take part in the load-order cycle this guards.
//   node scripts/import_cycles.mjs [folder]      (default: ui)
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';

const STATIC_IMPORT = /^\s*(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]|^\s*import\s*['"]([^'"]+)['"]/gm;

/** @param {string} dir @returns {string[]} */
function modulesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return modulesUnder(path);
    return name.endsWith('.js') && !name.endsWith('.min.js') ? [path] : [];
  });
}

/** @param {string} file @returns {string[]} resolved paths of its relative static imports */
export function staticImports(file) {
  const text = readFileSync(file, 'utf8');
  const found = [];
  for (const match of text.matchAll(STATIC_IMPORT)) {
    const spec = match[1] ?? match[2];
    if (spec.startsWith('.')) found.push(resolve(dirname(file), spec));
  }
  return found;
}

/**
 * Tangles of a directed graph: each strongly connected component of more
 * than one node (or with a self-loop), with its members and one shortest
 * cycle through its smallest member (Tarjan, then breadth-first search).
 * @param {Map<string, string[]>} graph
 * @returns {{cycle: string[], members: string[]}[]}
 */
export function findCycles(graph) {
  let next = 0;
  const index = new Map(), low = new Map(), onStack = new Set(), stack = [], components = [];
  const visit = (node) => {
    index.set(node, next); low.set(node, next); next += 1;
    stack.push(node); onStack.add(node);
    for (const to of graph.get(node) ?? []) {
      if (!graph.has(to)) continue;
      if (!index.has(to)) { visit(to); low.set(node, Math.min(low.get(node), low.get(to))); }
      else if (onStack.has(to)) low.set(node, Math.min(low.get(node), index.get(to)));
    }
    if (low.get(node) === index.get(node)) {
      const component = [];
      let member;
      do { member = stack.pop(); onStack.delete(member); component.push(member); } while (member !== node);
      components.push(component);
    }
  };
  for (const node of [...graph.keys()].sort()) if (!index.has(node)) visit(node);

  const cycles = [];
  for (const component of components) {
    const members = new Set(component);
    const start = [...component].sort()[0];
    if (component.length === 1 && !(graph.get(start) ?? []).includes(start)) continue;
    // Breadth-first from start back to start inside the component gives one shortest cycle.
    const previous = new Map();
    const queue = [start];
    let closing = null;
    while (queue.length && closing === null) {
      const node = queue.shift();
      for (const to of graph.get(node) ?? []) {
        if (!members.has(to)) continue;
        if (to === start) { closing = node; break; }
        if (!previous.has(to)) { previous.set(to, node); queue.push(to); }
      }
    }
    const path = [];
    for (let node = closing; node !== start; node = previous.get(node)) path.unshift(node);
    cycles.push({ cycle: [start, ...path, start], members: [...component].sort() });
  }
  return cycles;
}

function main() {
  const root = resolve(process.argv[2] ?? 'ui');
  const graph = new Map(modulesUnder(root).map((file) => [file, staticImports(file)]));
  const cycles = findCycles(graph);
  const name = (file) => relative(root, file);
  for (const { cycle, members } of cycles) {
    console.log(cycle.map(name).join(' → '));
    if (members.length > cycle.length - 1) console.log(`  tangled together: ${members.map(name).join(', ')}`);
  }
  console.log(cycles.length ? `${cycles.length} import cycle(s) in ${relative(process.cwd(), root) || '.'}`
    : `no import cycle among ${graph.size} modules in ${relative(process.cwd(), root) || '.'}`);
  process.exitCode = cycles.length ? 1 : 0;
}

if (import.meta.url === new URL(`file://${process.argv[1]}`).href) main();
