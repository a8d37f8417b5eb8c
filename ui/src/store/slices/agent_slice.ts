// The agent's work on a task: sessions (start, resume, continue, pause, the
// terminal's input and output, the end of a session), the planning chat, and the
// headless jobs that answer a question or break a comment into sub-tasks.
import type { StateCreator } from 'zustand/vanilla';
import { SESSION_END, type AppState, type TaskMarks } from '../state';
import type { PlanningMessage, Task } from '../types';
import { orderedInput } from '../ordered_input';
import { asList, type StoreKit } from './kit';
import type { TaskEdit } from './task_edit';

export interface AgentFields {
  // The planning panel of the detail is open.
  planningOpen: boolean;
  // Busy marks per task: a planning reply, sub-tasks from a comment, an answer.
  planningSending: TaskMarks;
  generatingTasks: TaskMarks;
  askingQuestions: TaskMarks;
}

export interface AgentActions {
  // Session edits: each answers the updated task, or null when the call failed.
  startTask(taskId: string, plan?: boolean): Promise<Task | null>;
  resumeTask(taskId: string): Promise<Task | null>;
  continueWithPrompt(taskId: string, prompt: string): Promise<Task | null>;
  stopSession(taskId: string): Promise<Task | null>;
  openInTerminal(taskId: string): Promise<void>;
  popoutSession(taskId: string): Promise<void>;

  // The terminal of a running agent session. Failures are ignored: the replay is
  // then null, and live output still comes. Input keeps one request in flight per
  // session; what is typed meanwhile follows in the next, in order.
  sessionOutput(taskId: string): Promise<string | null>;
  sessionInput(taskId: string, data: string): Promise<void>;
  sessionResize(taskId: string, rows: number, cols: number): Promise<void>;
  // Reports the end of a session seen by the terminal, then reloads the task.
  reportSessionExit(projectId: string, taskId: string, reason: string): Promise<void>;

  // The planning chat; a failed read of its conversation is null, without a banner.
  planningTranscript(taskId: string): Promise<PlanningMessage[] | null>;
  sendPlanningMessage(taskId: string, message: string): Promise<void>;
  clearPlanningSending(taskId: string): void;
  closePlanning(): void;
  togglePlanning(): void;

  // Headless jobs: a busy mark per task that the matching event clears.
  generateTasksFromComment(taskId: string, comment: string): Promise<void>;
  clearGeneratingTasks(taskId: string): void;
  askQuestion(taskId: string, question: string): Promise<void>;
  clearAskingQuestions(taskId: string): void;
}

export type AgentSlice = AgentFields & AgentActions;

export const agentSlice =
  (kit: StoreKit, applyTaskEdit: TaskEdit): StateCreator<AppState, [], [], AgentSlice> =>
  (set, get) => {
    const { quietCall, runMarkedJob, setMark } = kit;
    const typeInto = orderedInput(async (taskId, data) => {
      await quietCall('session_input', { taskId, data });
    });
    return {
      planningOpen: false,
      planningSending: {},
      generatingTasks: {},
      askingQuestions: {},

      startTask: (taskId, plan = false) => applyTaskEdit(taskId, 'start_task', { plan }),
      resumeTask: (taskId) => applyTaskEdit(taskId, 'resume_task'),
      continueWithPrompt: (taskId, prompt) => applyTaskEdit(taskId, 'continue_with_prompt', { prompt }),
      stopSession: (taskId) => applyTaskEdit(taskId, 'stop_session'),

      async openInTerminal(taskId) {
        await kit.projectCall('open_in_terminal', { taskId });
      },

      async popoutSession(taskId) {
        await kit.projectCall('popout_session', { taskId });
      },

      async sessionOutput(taskId) {
        const output = await quietCall('session_output', { taskId });
        return typeof output === 'string' ? output : null;
      },

      sessionInput: (taskId, data) => typeInto(taskId, data),

      async sessionResize(taskId, rows, cols) {
        await quietCall('session_resize', { taskId, rows, cols });
      },

      async reportSessionExit(projectId, taskId, reason) {
        await quietCall('session_exited', { projectId, taskId, reason });
        // The detail shows the listed copy of a top-level task, so the list reloads too.
        await get().refreshTask(taskId, SESSION_END);
      },

      async planningTranscript(taskId) {
        const projectId = get().currentProjectId;
        if (!projectId) return null;
        const messages = await quietCall('planning_transcript', { projectId, taskId });
        return messages === undefined ? null : asList(messages);
      },

      async sendPlanningMessage(taskId, message) {
        await runMarkedJob('planningSending', taskId, 'planning_message', { message });
      },
      clearPlanningSending: (taskId) => setMark('planningSending', taskId, false),
      closePlanning: () => set({ planningOpen: false }),
      togglePlanning: () => set((state) => ({ planningOpen: !state.planningOpen })),

      async generateTasksFromComment(taskId, comment) {
        await runMarkedJob('generatingTasks', taskId, 'generate_tasks_from_comment', { comment });
      },
      clearGeneratingTasks: (taskId) => setMark('generatingTasks', taskId, false),

      async askQuestion(taskId, question) {
        const asked = await runMarkedJob('askingQuestions', taskId, 'ask_question', { question });
        if (asked && get().selectedTaskId === taskId) await get().loadDetail(taskId);
      },
      clearAskingQuestions: (taskId) => setMark('askingQuestions', taskId, false),
    };
  };
