import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import '../test/setup';
import { Modal } from './Modal';

// A page with a control of its own, a dialog over it, and a second dialog that the
// first can open over itself.
function Page() {
  const [first, setFirst] = useState(true);
  const [second, setSecond] = useState(false);
  return (
    <>
      <button type="button">On the page</button>
      <Modal open={first} onOpenChange={setFirst} title="First">
        <input aria-label="Name" data-autofocus />
        <button type="button" onClick={() => setSecond(true)}>
          Open the second
        </button>
      </Modal>
      <Modal open={second} onOpenChange={setSecond} title="Second">
        <button type="button">Inside the second</button>
      </Modal>
    </>
  );
}

const overlays = () => [...document.querySelectorAll<HTMLElement>('.modal-overlay')];

describe('a dialog over the page', () => {
  it('leaves the page itself untouched, so that opening it does not restyle the page', () => {
    const sheets = document.querySelectorAll('style').length;
    render(<Page />);
    expect(screen.getByRole('dialog', { name: 'First' }).getAttribute('aria-modal')).toBe('true');
    expect(document.body.style.pointerEvents).toBe('');
    expect(document.body.style.overflow).toBe('');
    expect(document.querySelectorAll('style').length).toBe(sheets);
    expect(document.querySelector('[aria-hidden="true"] button')).toBeNull();
  });

  it('keeps the focus inside: Tab goes round, and focus sent to the page comes back', async () => {
    const user = userEvent.setup();
    render(<Page />);
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name' }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open the second' }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close' }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name' }));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close' }));
    // Focus sent to the page from elsewhere comes back.
    act(() => screen.getByRole('button', { name: 'On the page', hidden: true }).focus());
    expect(screen.getByRole('dialog', { name: 'First' }).contains(document.activeElement)).toBe(true);
  });

  it('ends on a press on its own overlay, and one dialog over another ends alone', async () => {
    const user = userEvent.setup();
    render(<Page />);
    await user.click(screen.getByRole('button', { name: 'Open the second' }));
    expect(screen.getByRole('dialog', { name: 'Second' })).toBeTruthy();
    expect(overlays()).toHaveLength(2);
    await user.click(overlays()[1]);
    expect(screen.queryByRole('dialog', { name: 'Second' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'First' })).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'First' })).toBeNull();
  });
});
