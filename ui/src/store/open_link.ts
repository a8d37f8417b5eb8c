// The one way the page opens an outside link (Markdown links, pull requests,
// links in dialogs): only http, https, mailto and tel addresses, the same list
// the hosts open, are handed to the host; anything else is left alone.
import { openUrl } from '../bridge';
import { errorText, isOpenableUrl } from '../bridge/transport';
import { getAppStore } from './app_store';

// Answers whether the link was handed on; a host's refusal goes to the error banner.
export function openExternalLink(url: string): boolean {
  if (!isOpenableUrl(url)) return false;
  openUrl(url).catch((failure: unknown) => getAppStore().setState({ error: errorText(failure) }));
  return true;
}
