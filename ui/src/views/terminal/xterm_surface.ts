// The terminal emulator behind the agent terminal: a VT-compatible widget with
// a fit-to-box add-on and, where the web view offers WebGL 2, the GPU renderer;
// its links open through the page's opener.
import { FitAddon } from '@xterm/addon-fit';
import { WebglAddon } from '@xterm/addon-webgl';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { openExternalLink } from '../../store/open_link';
import type { TerminalSurface } from './terminal_feed';

const FONT_FAMILY = 'ui-monospace, SFMono-Regular, "SF Mono", Menlo, Consolas, monospace';

function hasWebgl2(): boolean {
  try {
    return document.createElement('canvas').getContext('webgl2') !== null;
  } catch {
    return false;
  }
}

// Without the GPU renderer the DOM renderer draws the text: kerning and ligatures
// off (the host's class) and no letter spacing keep the character grid exact.
export function createTerminalSurface(host: HTMLElement): TerminalSurface {
  const gpu = hasWebgl2();
  const terminal = new Terminal({
    fontFamily: FONT_FAMILY,
    fontSize: 12,
    cursorBlink: true,
    theme: { background: '#0a0a0b', foreground: '#e5e5e5' },
    convertEol: true,
    scrollback: 10_000,
    letterSpacing: 0,
    // A link in the agent's output (an OSC 8 hyperlink) opens the way every link
    // of the page does, with the page's list of schemes, and never in this window.
    linkHandler: {
      activate: (event, uri) => {
        event.preventDefault();
        openExternalLink(uri);
      },
      // The scheme is the opener's to judge, not the terminal's.
      allowNonHttpProtocols: true,
    },
  });
  const fitAddon = new FitAddon();
  terminal.loadAddon(fitAddon);
  host.classList.toggle('plain-grid', !gpu);
  terminal.open(host);
  if (gpu) {
    try {
      const webgl = new WebglAddon();
      // A lost context drops the GPU renderer; the DOM renderer takes over.
      webgl.onContextLoss(() => {
        webgl.dispose();
        host.classList.add('plain-grid');
      });
      terminal.loadAddon(webgl);
    } catch {
      host.classList.add('plain-grid');
    }
  }

  return {
    write: (text) => terminal.write(text),
    onInput(handler) {
      const subscription = terminal.onData(handler);
      return () => subscription.dispose();
    },
    fit() {
      const proposed = fitAddon.proposeDimensions();
      if (!proposed || !Number.isFinite(proposed.rows) || !Number.isFinite(proposed.cols)) return null;
      fitAddon.fit();
      return { rows: terminal.rows, cols: terminal.cols };
    },
    dispose: () => terminal.dispose(),
  };
}
