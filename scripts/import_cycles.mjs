#!/usr/bin/env node
// Checks the import graph of the page's modules and exits 1 on a fault:
// - a cycle, counting dynamic import('…') with a literal as an edge too: a
//   module loaded on first use still ties the two modules' code together;
// - an import that runs up a layer. The page's folders are layers, lowest
//   first: lib < format < state < services < widgets < views < shell, and the
//   modules at the root (app.js) sit on top. A module imports from its own
//   layer or the ones below it, never above;
// - a call to the host from outside ui/services/: only a service imports
//   `inv` or `attempt` from services/bridge.js.
// Type-only imports in comments (JSDoc `import('…').Name`) are not edges.
//   node scripts/import_cycles.mjs [folder]      (default: ui)
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';

export const LAYERS = ['lib', 'format', 'state', 'services', 'widgets', 'views', 'shell'];

const STATIC_IMPORT = /^\s*(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]|^\s*import\s*['"]([^'"]+)['"]/gm;
const DYNAMIC_IMPORT = /\bimport\s*\(\s*(['"])([^'"]+)\1\s*\)/g;
// Block comments, and line comments that start a line or follow a space (not
// the slashes of a URL inside a string).
const COMMENTS = /\/\*[\s\S]*?\*\/|(^|\s)\/\/.*$/gm;

/** @param {string} dir @returns {string[]} */
function modulesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return modulesUnder(path);
    return name.endsWith('.js') && !name.endsWith('.min.js') ? [path] : [];
  });
}

/**
 * The relative imports of a module, resolved, each marked static or dynamic.
 * @param {string} file
 * @returns {{to: string, dynamic: boolean}[]}
 */
export function importsOf(file) {
  const text = readFileSync(file, 'utf8').replace(COMMENTS, (all, lead = '') => lead);
  const found = [];
  for (const match of text.matchAll(STATIC_IMPORT)) {
    const spec = match[1] ?? match[2];
    if (spec.startsWith('.')) found.push({ to: resolve(dirname(file), spec), dynamic: false });
  }
  for (const match of text.matchAll(DYNAMIC_IMPORT)) {
    if (match[2].startsWith('.')) found.push({ to: resolve(dirname(file), match[2]), dynamic: true });
  }
  return found;
}

/** @param {string} file @returns {string[]} resolved paths of its relative static imports */
export function staticImports(file) {
  return importsOf(file).filter((i) => !i.dynamic).map((i) => i.to);
}

/**
 * A module's layer: its first folder under the root, ranked by LAYERS; the
 * root's own modules rank above every layer. A folder that is no layer is
 * null (the check then asks for it to be named).
 * @param {string} root @param {string} file
 * @returns {{name: string, rank: number} | null}
 */
export function layerOf(root, file) {
  const parts = relative(root, file).split(sep);
  if (parts.length === 1) return { name: '(root)', rank: LAYERS.length };
  const rank = LAYERS.indexOf(parts[0]);
  return rank < 0 ? null : { name: parts[0], rank };
}

/**
 * Imports that run up a layer, and modules in a folder that is no layer.
 * @param {string} root
 * @param {Map<string, {to: string, dynamic: boolean}[]>} graph
 * @returns {string[]} one line per fault, paths relative to root
 */
export function layerFaults(root, graph) {
  const name = (file) => relative(root, file);
  const faults = [];
  for (const [file, imports] of graph) {
    const from = layerOf(root, file);
    if (!from) { faults.push(`${name(file)} is in no layer (${LAYERS.join(', ')})`); continue; }
    for (const { to, dynamic } of imports) {
      const target = layerOf(root, to);
      if (target && target.rank > from.rank) {
        faults.push(`${name(file)} (${from.name}) ${dynamic ? 'loads' : 'imports'} ${name(to)} (${target.name}), a layer above`);
      }
    }
  }
  return faults.sort();
}

const BRIDGE_NAMES = /^\s*import\s*\{([^}]*)\}\s*from\s*['"]([^'"]*\bbridge\.js)['"]/gm;
const HOST_CALLS = new Set(['inv', 'attempt']);

/**
 * Modules outside the services layer that take the host's call functions
 * from the bridge.
 * @param {string} root
 * @param {string[]} files
 * @returns {string[]} one line per fault, paths relative to root
 */
export function hostDoorFaults(root, files) {
  const faults = [];
  for (const file of files) {
    if (layerOf(root, file)?.name === 'services') continue;
    const text = readFileSync(file, 'utf8').replace(COMMENTS, (all, lead = '') => lead);
    for (const match of text.matchAll(BRIDGE_NAMES)) {
      const names = match[1].split(',').map((n) => n.trim().split(/\s+as\s+/)[0]).filter((n) => HOST_CALLS.has(n));
      if (layerOf(root, resolve(dirname(file), match[2]))?.name !== 'services') continue;
      for (const n of names) faults.push(`${relative(root, file)} calls the host (${n} from ${match[2]}); only services do`);
    }
  }
  return faults.sort();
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

/**
 * Every fault of the modules under root, as the lines the command prints.
 * @param {string} root
 * @returns {{modules: number, cycles: string[], layers: string[]}}
 */
export function checkTree(root) {
  const graph = new Map(modulesUnder(root).map((file) => [file, importsOf(file)]));
  const edges = new Map([...graph].map(([file, imports]) => [file, imports.map((i) => i.to)]));
  const name = (file) => relative(root, file);
  const cycles = findCycles(edges).flatMap(({ cycle, members }) => [
    cycle.map(name).join(' → '),
    ...(members.length > cycle.length - 1 ? [`  tangled together: ${members.map(name).join(', ')}`] : []),
  ]);
  return { modules: graph.size, cycles, layers: [...layerFaults(root, graph), ...hostDoorFaults(root, [...graph.keys()])] };
}

function main() {
  const root = resolve(process.argv[2] ?? 'ui');
  const where = relative(process.cwd(), root) || '.';
  const { modules, cycles, layers } = checkTree(root);
  for (const line of [...cycles, ...layers]) console.log(line);
  const bad = cycles.length + layers.length > 0;
  console.log(bad ? `import faults in ${where}: ${cycles.filter((l) => !l.startsWith(' ')).length} cycle(s), ${layers.length} against the layers`
    : `no import cycle and no import up a layer among ${modules} modules in ${where}`);
  process.exitCode = bad ? 1 : 0;
}

if (import.meta.url === new URL(`file://${process.argv[1]}`).href) main();
