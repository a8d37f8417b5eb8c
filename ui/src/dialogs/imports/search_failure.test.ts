import { describe, expect, it } from 'vitest';
import { searchFailureReason } from './search_failure';

describe('the reason a failed search shows', () => {
  it.each([
    ['Linear API error: API error 401 Unauthorized: Authentication required', 'Authentication required'],
    ['Linear API error: API error 599 <unknown status code>', 'API error 599 <unknown status code>'],
    ['Linear API error: Network error: Timeout was reached', 'Network error: Timeout was reached'],
    ['Linear API key not set for this project', 'Linear API key not set for this project'],
    [
      'gh issue list failed: To get started with GitHub CLI, please run:  gh auth login\nAlternatively, populate the GH_TOKEN environment variable.',
      'To get started with GitHub CLI, please run:  gh auth login',
    ],
    ['gh issue list failed: ', 'gh issue list failed:'],
  ])('%j reads %j', (text, reason) => {
    expect(searchFailureReason(text)).toBe(reason);
  });
});
