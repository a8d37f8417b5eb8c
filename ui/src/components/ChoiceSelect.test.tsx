import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../test/setup';
import { handleSingleKey } from '../keyboard/single_key';
import { getAppStore } from '../store/app_store';
import { fakeBackend, makeTask } from '../test/fixtures';
import { ChoiceSelect } from './ChoiceSelect';

const store = () => getAppStore().getState();
const CHOICES = [
  { value: 'keys', label: 'Keys' },
  { value: 'jobs', label: 'Jobs' },
];

beforeEach(async () => {
  document.addEventListener('keydown', handleSingleKey);
  fakeBackend({ tasks: [makeTask({ title: 'older', createdAt: 100 }), makeTask({ title: 'newer', createdAt: 200 })] });
  await store().loadProjects();
  await store().openProject('p1');
});

afterEach(() => document.removeEventListener('keydown', handleSingleKey));

describe('a closed select with the focus', () => {
  it('leaves a typed letter to the shortcuts instead of choosing by it', () => {
    const onChoose = vi.fn();
    render(<ChoiceSelect label="Select project" value="keys" choices={CHOICES} onChoose={onChoose} />);
    const trigger = screen.getByRole('combobox', { name: 'Select project' });
    trigger.focus();
    fireEvent.keyDown(trigger, { key: 'j' });
    expect(onChoose).not.toHaveBeenCalled();
    // "j" put the cursor on the first row, once: the document's handler saw it as handled.
    expect(store().tasks.find((task) => task.id === store().cursorTaskId)?.title).toBe('newer');
  });
});
