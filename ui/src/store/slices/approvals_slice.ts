// Tool approvals: the requests agents wait on, in arrival order, the approval
// centre, the AI safety ratings, and the automatic acceptance of well-rated calls. A
// call too large to be sent whole (its wholeInputBytes set) is read from the back end
// in pieces (by the approval centre: part by part for the user, and all through for
// its hidden characters before it can be allowed); it is never rated nor allowed by
// itself, as what the page holds of it is only a view.
import type { StateCreator } from 'zustand/vanilla';
import { invoke } from '../../bridge';
import type { AppState } from '../state';
import type { ApprovalRequest, ToolCallAssessment } from '../types';
import { withEntry, withoutEntry, type StoreKit } from './kit';

export interface ApprovalsFields {
  pendingApprovals: ApprovalRequest[];
  approvalDialogOpen: boolean;
  // AI safety ratings already fetched, by request id.
  toolAssessments: Record<string, ToolCallAssessment>;
}

export interface ApprovalsActions {
  addPendingApproval(request: ApprovalRequest): Promise<void>;
  removePendingApproval(requestId: string): void;
  resolveApproval(requestId: string, decision: 'allow' | 'deny', rule?: boolean, auto?: boolean): Promise<void>;
  assessToolCall(request: ApprovalRequest): Promise<ToolCallAssessment>;
  maybeAutoAccept(request: ApprovalRequest): Promise<void>;
  // A piece of a large call's whole text, from `offset` (a piece's end), at most
  // `length` bytes; rejects with the back end's text.
  readWholeInput(request: ApprovalRequest, offset: number, length: number): Promise<string>;
  openApprovalDialog(): void;
  closeApprovalDialog(): void;
}

export type ApprovalsSlice = ApprovalsFields & ApprovalsActions;

export const approvalsSlice =
  (kit: StoreKit): StateCreator<AppState, [], [], ApprovalsSlice> =>
  (set, get) => {
    const isQueued = (requestId: string) => get().pendingApprovals.some((queued) => queued.requestId === requestId);

    return {
      pendingApprovals: [],
      approvalDialogOpen: false,
      toolAssessments: {},

      async addPendingApproval(request) {
        if (isQueued(request.requestId)) return;
        set((state) => ({ pendingApprovals: [...state.pendingApprovals, request] }));
        await get().maybeAutoAccept(request);
      },

      removePendingApproval(requestId) {
        set((state) => ({
          pendingApprovals: state.pendingApprovals.filter((queued) => queued.requestId !== requestId),
          toolAssessments: withoutEntry(state.toolAssessments, requestId),
        }));
      },

      async resolveApproval(requestId, decision, rule = false, auto = false) {
        get().removePendingApproval(requestId);
        await kit.call('resolve_tool_approval', { requestId, decision, rule, auto });
      },

      // Rejects with the back end's text, which the approval centre shows its own way.
      async assessToolCall(request) {
        const stored = get().toolAssessments[request.requestId];
        if (stored) return stored;
        const assessment = await invoke('describe_tool_call', {
          toolName: request.toolName,
          toolInput: request.toolInput,
          cwd: request.cwd,
        });
        if (isQueued(request.requestId)) {
          set((state) => ({ toolAssessments: withEntry(state.toolAssessments, request.requestId, assessment) }));
        }
        return assessment;
      },

      // Allows a request without the user when the project's threshold is on and the
      // AI rating reaches it; any failure quietly leaves the request for the user.
      async maybeAutoAccept(request) {
        if (request.projectId !== get().currentProjectId || request.wholeInputBytes !== null) return;
        const threshold = await kit.quietCall('get_auto_accept_threshold', { projectId: request.projectId });
        if (threshold === null || threshold === undefined) return;
        let assessment: ToolCallAssessment;
        try {
          assessment = await get().assessToolCall(request);
        } catch {
          return;
        }
        if (assessment.rating === null || assessment.rating < threshold) return;
        if (isQueued(request.requestId)) await get().resolveApproval(request.requestId, 'allow', false, true);
      },

      readWholeInput: (request, offset, length) =>
        invoke('read_tool_approval_input', { requestId: request.requestId, offset, length }),

      openApprovalDialog: () => set({ approvalDialogOpen: true }),
      closeApprovalDialog: () => set({ approvalDialogOpen: false }),
    };
  };
