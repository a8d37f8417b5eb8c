// Key combinations as the platform writes them: the Mac's symbols there ("⇧⌘↵"),
// words elsewhere ("Ctrl+Shift+Enter"). A combination is written "Mod+Shift+Enter",
// where Mod is the key the handlers take with it: Command on the Mac, Control
// elsewhere. Only the hint changes with the platform, never the keys.

export type KeyPlatform = 'mac' | 'other';

export function keyPlatform(): KeyPlatform {
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return /mac|iphone|ipad/i.test(nav.userAgentData?.platform ?? nav.platform ?? '') ? 'mac' : 'other';
}

const MAC_SYMBOLS: Record<string, string> = { Mod: '⌘', Shift: '⇧', Enter: '↵' };
const WORDS: Record<string, string> = { Mod: 'Ctrl' };
// The Mac writes Shift before Command.
const MAC_ORDER = ['Shift', 'Mod'];

export function keyHint(combination: string, platform: KeyPlatform = keyPlatform()): string {
  const parts = combination.split('+');
  if (platform === 'other') return parts.map((part) => WORDS[part] ?? part).join('+');
  const key = parts[parts.length - 1];
  const modifiers = MAC_ORDER.filter((modifier) => parts.slice(0, -1).includes(modifier));
  return [...modifiers, key].map((part) => MAC_SYMBOLS[part] ?? part).join('');
}
