// Equality of two values read from JSON (objects, arrays, text, numbers, flags, null):
// the same keys with equal values, the same items in the same order. A task's copies
// hold long lists (thousands of comments) that an edit most often leaves as they were,
// so this runs in plain loops; lists are compared from their end, where an edit adds
// to them, so that an unequal pair is told apart early.
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const isList = Array.isArray(a);
  if (isList !== Array.isArray(b)) return false;
  return isList ? sameItems(a as unknown[], b as unknown[]) : sameFields(a as Record<string, unknown>, b as Record<string, unknown>);
}

function sameItems(a: unknown[], b: unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let index = a.length - 1; index >= 0; index--) {
    if (!sameJson(a[index], b[index])) return false;
  }
  return true;
}

function sameFields(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  let count = 0;
  for (const key in a) {
    if (!Object.hasOwn(b, key) || !sameJson(a[key], b[key])) return false;
    count++;
  }
  return count === Object.keys(b).length;
}
