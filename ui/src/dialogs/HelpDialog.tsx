// "Keyboard shortcuts": the shortcut table in its four sections.
import { Modal } from '../components/Modal';
import { SHORTCUT_SCOPES, shortcutsOf } from '../keyboard/shortcuts';
import { useDialogFlag } from '../store/app_store';

export function HelpDialog() {
  const [open, setOpen] = useDialogFlag('help');
  return (
    <Modal open={open} onOpenChange={setOpen} title="Keyboard shortcuts" className="help-dialog">
      {SHORTCUT_SCOPES.map((scope) => (
        <section key={scope} className="help-section" aria-label={scope}>
          <h3 className="help-scope">{scope}</h3>
          <dl className="help-rows">
            {shortcutsOf(scope).map((shortcut) => (
              <div key={shortcut.keys + shortcut.description} className="help-row">
                <dt>{shortcut.description}</dt>
                <dd>
                  <kbd>{shortcut.keys}</kbd>
                </dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </Modal>
  );
}
