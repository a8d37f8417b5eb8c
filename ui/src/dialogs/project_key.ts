// The key a new project's name suggests: the initials of its words, ASCII letters
// only, at most four, upper-cased; null when that gives fewer than two letters.
export function suggestKey(name: string): string | null {
  const initials = name
    .replace(/[^A-Za-z ]/g, '')
    .split(/\s+/)
    .filter((word) => word !== '')
    .map((word) => word[0])
    .join('')
    .slice(0, 4)
    .toUpperCase();
  return initials.length >= 2 ? initials : null;
}

export const MAX_KEY_LENGTH = 10;
