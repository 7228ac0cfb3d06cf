// Checks of what the page draws, run inside it: characters drawn with no
// glyph in any installed font (they show as empty boxes), and labels,
// headers and placeholders cut short by their box.

/**
 * Runs one of the checks inside the page (one function, so that its helpers
 * travel with it).
 * @param {'glyphs' | 'cuts'} what
 * @returns {any}
 */
function survey(what) {
  /** @param {Element} el */
  const where = (el) => {
    const parts = [];
    for (let e = /** @type {Element | null} */ (el); e && e !== document.body && parts.length < 3; e = e.parentElement) {
      parts.unshift(e.id ? '#' + e.id : e.tagName.toLowerCase() + (e.classList.length ? '.' + [...e.classList].join('.') : ''));
      if (e.id) break;
    }
    return parts.join(' > ');
  };
  /** @param {Element} el */
  const visible = (el) => el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true });

  const glyphs = () => {
    const canvas = document.createElement('canvas');
    canvas.width = 56;
    canvas.height = 48;
    const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { willReadFrequently: true }));
    /** @param {string} text @param {string} font */
    const pixels = (text, font) => {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.font = font;
      ctx.fillStyle = '#fff';
      ctx.textBaseline = 'top';
      ctx.fillText(text, 4, 4);
      return ctx.getImageData(0, 0, canvas.width, canvas.height).data.join(',');
    };
    /** @type {Map<string, string>} */
    const boxes = new Map();
    /** @type {Map<string, boolean>} */
    const known = new Map();
    /** @type {Map<string, string>} */
    const missing = new Map();
    // Marks that draw nothing of their own: variation selectors, joiners, combining marks, controls.
    const silent = /[\p{M}\p{Cc}\p{Cf}\uFE00-\uFE0F]/u;
    /** @param {string} text @param {Element} el @param {CSSStyleDeclaration} cs */
    const check = (text, el, cs) => {
      const font = `${cs.fontStyle} ${cs.fontWeight} 32px ${cs.fontFamily}`;
      const shown = cs.textTransform === 'uppercase' ? text.toUpperCase() : text;
      for (const c of shown) {
        if (c.codePointAt(0) < 128 || silent.test(c) || /\s/.test(c)) continue;
        const key = font + '|' + c;
        if (!known.has(key)) {
          if (!boxes.has(font)) boxes.set(font, pixels('\u{10FFFD}', font));
          known.set(key, pixels(c, font) === boxes.get(font));
        }
        if (known.get(key) && !missing.has(c)) missing.set(c, where(el));
      }
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || !n.nodeValue || !/[^\p{ASCII}]/u.test(n.nodeValue) || !visible(el)) continue;
      if (el.closest('script, style, option, noscript')) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      if (![...range.getClientRects()].some((r) => r.width > 0 && r.height > 0)) continue;
      check(n.nodeValue, el, getComputedStyle(el));
    }
    for (const el of document.querySelectorAll('body *')) {
      if (!visible(el)) continue;
      for (const pseudo of ['::before', '::after']) {
        const content = getComputedStyle(el, pseudo).content;
        if (/^".*"$/.test(content)) check(JSON.parse(content), el, getComputedStyle(el, pseudo));
      }
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
        check(el.value || el.placeholder, el, getComputedStyle(el));
      } else if (el instanceof HTMLSelectElement && el.selectedOptions[0]) {
        check(el.selectedOptions[0].text, el, getComputedStyle(el));
      }
    }
    return [...missing].map(([c, at]) => [`U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')} ${c}`, at]);
  };

  const cuts = () => {
    /** @type {Array<[string, string, number]>} */
    const cut = [];
    const LABELLED = 'h1, h2, h3, .page-title, .card-title, .rail-title, .kicker, #cx-head, button, .btn, label, .chip, .pill, .nav-text';
    const seen = new Set();
    for (const el of document.querySelectorAll(LABELLED)) {
      if (!(el instanceof HTMLElement) || !visible(el)) continue;
      // The label itself, and any part of it that cuts its own text short;
      // but a list row's button holds data (names, previews, ids), which
      // truncate by design.
      const row = el.matches('li button:not(.btn)');
      for (const box of row ? [el] : [el, ...el.querySelectorAll('*')]) {
        if (!(box instanceof HTMLElement) || seen.has(box) || box.clientWidth === 0) continue;
        if (box !== el && getComputedStyle(box).textOverflow !== 'ellipsis') continue;
        seen.add(box);
        const over = box.scrollWidth - box.clientWidth;
        if (over > 1) cut.push([where(box), box.textContent?.trim().slice(0, 60) ?? '', over]);
      }
    }
    // A placeholder is not laid out as content. An input lays out the same
    // text as its value (in the placeholder's font) for a moment, which counts
    // what the field keeps for itself (a search field's clear button); a text
    // area's placeholder is copied into a box of its text area's width.
    for (const field of document.querySelectorAll('input[placeholder], textarea[placeholder]')) {
      const f = /** @type {HTMLInputElement | HTMLTextAreaElement} */ (field);
      if (f.value || !f.placeholder || !visible(f)) continue;
      const cs = getComputedStyle(f);
      const ps = getComputedStyle(f, '::placeholder');
      let over = 0;
      if (f instanceof HTMLInputElement) {
        const saved = f.style.cssText;
        Object.assign(f.style, { font: ps.font, letterSpacing: ps.letterSpacing });
        f.value = f.placeholder;
        over = f.scrollWidth - f.clientWidth;
        f.value = '';
        f.style.cssText = saved;
      } else {
        const innerW = f.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
        const innerH = f.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
        const probe = document.createElement('div');
        probe.textContent = f.placeholder;
        Object.assign(probe.style, {
          position: 'fixed', left: '-10000px', top: '0', visibility: 'hidden', font: ps.font, letterSpacing: ps.letterSpacing,
          whiteSpace: ps.whiteSpace === 'normal' ? 'pre-wrap' : ps.whiteSpace, overflowWrap: 'break-word',
          width: innerW + 'px', lineHeight: cs.lineHeight,
        });
        document.body.append(probe);
        over = Math.max(probe.scrollWidth - innerW, probe.scrollHeight - innerH);
        probe.remove();
      }
      if (over > 1) cut.push([where(f) + ' (placeholder)', f.placeholder.slice(0, 60), Math.round(over)]);
    }
    // A closed select shows its chosen option's label beside the arrow, which
    // takes about 24 px of the text area.
    for (const field of document.querySelectorAll('select')) {
      const f = /** @type {HTMLSelectElement} */ (field);
      const label = f.selectedOptions[0]?.text ?? '';
      if (!label || !visible(f)) continue;
      const cs = getComputedStyle(f);
      const probe = document.createElement('span');
      probe.textContent = label;
      Object.assign(probe.style, { position: 'fixed', left: '-10000px', top: '0', visibility: 'hidden', whiteSpace: 'pre', font: cs.font, letterSpacing: cs.letterSpacing });
      document.body.append(probe);
      const over = probe.getBoundingClientRect().width - (f.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 24);
      probe.remove();
      if (over > 1) cut.push([where(f) + ' (chosen option)', label.slice(0, 60), Math.round(over)]);
    }
    return cut;
  };

  return what === 'glyphs' ? glyphs() : cuts();
}

/**
 * Every distinct character of the visible text that the element's font (with
 * the system's fallbacks) has no glyph for, with one place it shows. A
 * character is drawn on a canvas in the element's font and compared with a
 * code point no font has (U+10FFFD, the last private-use point): the same
 * pixels mean the same empty box.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<Array<[string, string]>>}  [character as U+XXXX and itself, where]
 */
export function missingGlyphs(page) {
  return page.evaluate(survey, 'glyphs');
}

/**
 * Headers, button labels, labels, chips, placeholders and the chosen options
 * of selects whose text does not
 * fit their box (the box scrolls, clips or ends in an ellipsis), among the
 * visible ones, with how many pixels are missing. A placeholder's text is laid
 * out in the field's text area the way the field lays it out: on one line in
 * an input, wrapped in a text area.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<Array<[string, string, number]>>}  [where, text, pixels cut]
 */
export function cutLabels(page) {
  return page.evaluate(survey, 'cuts');
}
