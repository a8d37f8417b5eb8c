// Keeps a part of the page that fails while drawing to its own place: the part
// shows what `fallback` makes of the failure and the rest of the page goes on.
// A new `resetKey` (the text the part draws, say) tries the part again.
import { Component, type ReactNode } from 'react';

interface ErrorBoundaryProps {
  children: ReactNode;
  fallback(error: unknown): ReactNode;
  resetKey?: unknown;
  // Told once per failure, after the fallback is in place.
  onError?(error: unknown): void;
}

interface ErrorBoundaryState {
  error: unknown;
  // The reset key of what is drawn (or failed).
  key: unknown;
}

const NO_ERROR = Symbol('no error');

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  constructor(props: ErrorBoundaryProps) {
    super(props);
    this.state = { error: NO_ERROR, key: props.resetKey };
  }

  static getDerivedStateFromError(error: unknown): Partial<ErrorBoundaryState> {
    return { error };
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: ErrorBoundaryState): Partial<ErrorBoundaryState> | null {
    // A failure belongs to what was drawn then; other content is drawn afresh.
    return Object.is(props.resetKey, state.key) ? null : { error: NO_ERROR, key: props.resetKey };
  }

  componentDidCatch(error: unknown) {
    console.error('ErrorBoundary caught an error:', error);
    this.props.onError?.(error);
  }

  render() {
    const { error } = this.state;
    return error === NO_ERROR ? this.props.children : this.props.fallback(error);
  }
}

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
