// Bytes of a dropped or pasted file as the host takes them.

/** The largest file staged from a drop or paste (the host refuses more). */
export const MAX_STAGED_BYTES = 4 * 1024 * 1024;

/**
 * Standard base64 of bytes, built in slices so that a large file does not
 * overflow the argument list.
 * @param {Uint8Array} bytes
 * @returns {string}
 */
export function base64Of(bytes) {
  let bin = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    bin += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(bin);
}

/**
 * Why a file of this size cannot be staged, or null when it can.
 * @param {number} size
 * @returns {string | null}
 */
export function stageRefusal(size) {
  if (!(size > 0)) return 'the dropped file is empty — nothing was attached';
  if (size > MAX_STAGED_BYTES) return 'the dropped file is larger than 4 MiB — nothing was attached';
  return null;
}
