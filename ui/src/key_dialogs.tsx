// The dialogs a key opens (the palette, the search, the shortcuts, the approval
// centre, the status and priority pickers, the create-task dialog), each closed until
// its key, or the store flag it sets, opens it; loaded from a chunk of their own (see
// lazy_views).
import { CommandPalette } from './dialogs/CommandPalette';
import { CreateTaskDialog } from './dialogs/CreateTaskDialog';
import { HelpDialog } from './dialogs/HelpDialog';
import { SearchDialog } from './dialogs/SearchDialog';
import { PriorityPicker, StatusPicker } from './dialogs/TaskPickers';
import { ApprovalCentre } from './views/approvals/ApprovalCentre';

export function KeyDialogs() {
  return (
    <>
      <CommandPalette />
      <SearchDialog />
      <HelpDialog />
      <ApprovalCentre />
      <StatusPicker />
      <PriorityPicker />
      <CreateTaskDialog />
    </>
  );
}
