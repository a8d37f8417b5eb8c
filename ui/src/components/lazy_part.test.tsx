import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import '../test/setup';
import { settle } from '../test/fixtures';
import { lazyPart, OnceOpened } from './lazy_part';

const Greeting = ({ name }: { name: string }) => <p>Hello {name}</p>;

describe('a part loaded on first use', () => {
  it('shows its placeholder while it loads, then the part with its props', async () => {
    let finish!: () => void;
    const Part = lazyPart(() => new Promise<typeof Greeting>((resolve) => (finish = () => resolve(Greeting))), <p>Loading</p>);
    render(<Part name="board" />);
    expect(screen.getByText('Loading')).toBeTruthy();
    await act(async () => {
      finish();
      await settle();
    });
    expect(screen.getByText('Hello board')).toBeTruthy();
  });

  it('renders at once after a preload, loading it only once', async () => {
    const load = vi.fn(async () => Greeting);
    const Part = lazyPart(load, <p>Loading</p>);
    await Promise.all([Part.preload(), Part.preload()]);
    render(<Part name="detail" />);
    expect(screen.getByText('Hello detail')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('tries again after a failed load', async () => {
    const load = vi.fn<() => Promise<typeof Greeting>>().mockRejectedValueOnce(new Error('offline')).mockResolvedValue(Greeting);
    const Part = lazyPart(load);
    await expect(Part.preload()).rejects.toThrow('offline');
    await Part.preload();
    render(<Part name="again" />);
    expect(screen.getByText('Hello again')).toBeTruthy();
  });
});

describe('a dialog mounted once opened', () => {
  it('is absent until first opened and stays mounted after it closes', () => {
    const view = render(<OnceOpened open={false}><p>Dialog</p></OnceOpened>);
    expect(screen.queryByText('Dialog')).toBeNull();
    view.rerender(<OnceOpened open><p>Dialog</p></OnceOpened>);
    view.rerender(<OnceOpened open={false}><p>Dialog</p></OnceOpened>);
    expect(screen.getByText('Dialog')).toBeTruthy();
  });
});
