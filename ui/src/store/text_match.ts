// Matching typed or stored text: every piece of text that becomes part of a
// regular expression is escaped first, so that "(" or "." typed into a search,
// or standing in a project key, is matched as itself and can never throw.

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// A pattern that finds every occurrence of the text, ignoring letter case.
export function occurrencesPattern(text: string): RegExp {
  return new RegExp(escapeRegExp(text), 'gi');
}

export function includesIgnoringCase(haystack: string, needle: string): boolean {
  return haystack.toLowerCase().includes(needle.toLowerCase());
}
