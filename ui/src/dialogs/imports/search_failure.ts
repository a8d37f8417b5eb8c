// The short reason a failed issue search shows in its dialog: the service's own
// words from the back end's text, without the wrappers that say which layer
// failed ("Linear API error: ", "API error 401 Unauthorized: ", "gh issue list
// failed: "). The whole text stays one click away.

// In the order they nest; each goes only when words of the service follow it.
const WRAPPERS = [/^Linear API error: (?=\S)/, /^API error \d{3} [^:]*: (?=\S)/, /^gh [\w-]+ [\w-]+ failed: (?=\S)/];

export function searchFailureReason(text: string): string {
  const firstLine = text.trim().split('\n', 1)[0].trim();
  return WRAPPERS.reduce((reason, wrapper) => reason.replace(wrapper, ''), firstLine);
}
