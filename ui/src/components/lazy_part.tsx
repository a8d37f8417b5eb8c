// A part of the page that its first paint does not need, built into a chunk of its
// own and loaded on first use (or by `preload`, once the page has painted). Unlike
// React's lazy(), a part that has loaded renders in the same pass as the change
// that shows it, with no suspended render in between, so a dialog opened after
// the preload is there at once for the keys that follow.
import { createElement, useEffect, useState, type ComponentType, type ReactNode } from 'react';

export interface LazyPart<P extends object> {
  (props: P): ReactNode;
  // Starts loading the part (once); resolves when it can render.
  preload(): Promise<void>;
}

export function lazyPart<P extends object>(
  load: () => Promise<ComponentType<P>>,
  // What stands in its place while its chunk loads: the view's empty frame, say.
  placeholder: ReactNode = null,
): LazyPart<P> {
  let component: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;

  function preload(): Promise<void> {
    loading ??= load().then(
      (loaded) => {
        component = loaded;
      },
      (failure: unknown) => {
        // A later use tries again.
        loading = null;
        throw failure;
      },
    );
    return loading;
  }

  function Part(props: P): ReactNode {
    const [, setReady] = useState(component !== null);
    useEffect(() => {
      if (component !== null) return;
      let mounted = true;
      preload().then(
        () => mounted && setReady(true),
        (failure: unknown) => console.error('Failed to load a part of the page:', failure),
      );
      return () => {
        mounted = false;
      };
    }, []);
    return component === null ? placeholder : createElement(component, props);
  }

  return Object.assign(Part, { preload });
}

// Mounts its children once `open` is first true (a dialog the first time it
// opens) and keeps them from then on, so that they close as they always do.
export function OnceOpened({ open, children }: { open: boolean; children: ReactNode }): ReactNode {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open ? children : null;
}
