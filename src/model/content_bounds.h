// How much a task may take in: what an agent writes through the MCP tools, what other
// installations' events bring, what a tracker's issues bring, and so what this
// installation records itself, since those installations hold its events to the same
// bounds. Beyond these sizes the page could no longer show a task at speed, so every
// place where such content enters checks it here, and the page is built for the
// largest that passes. One table: each bound with the field it names and why it is
// what it is. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "model/event_payload.h"
#include "util/error.h"

namespace corvanite {

// Texts people read are counted in Unicode code points; paths, addresses and ids,
// which systems limit in bytes, in bytes; lists in entries.
enum class BoundUnit { Characters, Bytes, Entries };

// The most a text (or a list) may hold, and the name its refusal gives it.
struct ContentBound {
  std::string_view field;
  std::size_t max = 0;
  BoundUnit unit = BoundUnit::Characters;
};

// The range an integer from outside may take, both ends included, and the name its
// refusal gives it. Every such range lies within what the page reads exactly (it
// reads numbers as doubles) and leaves room to count one on without overflow.
struct NumberBound {
  std::string_view field;
  std::int64_t min = 0;
  std::int64_t max = 0;
};

// A value passed on as it came (a tool's input, a request id): how deep it may nest
// and how many bytes its compact JSON text may take.
struct ValueBound {
  std::string_view field;
  int max_depth = 0;
  std::size_t max_bytes = 0;
};

// The table. Texts of a task:
// A title is read whole in a list row, a card and a window title.
inline constexpr ContentBound kTitleBound{"title", 1'000};
// Room for a long plan or an issue's body; the page draws one as Markdown within 200 ms.
inline constexpr ContentBound kDescriptionBound{"description", 100'000};
// As a description: one comment is drawn as Markdown like one.
inline constexpr ContentBound kCommentBound{"comment", 100'000};
inline constexpr ContentBound kReviewCommentBound{"review comment", 100'000};
// An agent's reason for needs_attention, which also becomes its comment: a comment's.
inline constexpr ContentBound kStateReasonBound{"state reason", 100'000};
// A label is a pill on every row and card it is on.
inline constexpr ContentBound kLabelBound{"label", 100};
// Names shown beside a task (a person, an initiative such as a tracker's project, a
// model, a tool): a file name's 255, past every tracker's and model's own names.
inline constexpr ContentBound kAssigneeBound{"assignee", 255};
inline constexpr ContentBound kInitiativeBound{"initiative", 255};
inline constexpr ContentBound kModelBound{"model", 255};
inline constexpr ContentBound kToolNameBound{"tool name", 255};
// A symbol with its scope: a long template name fits.
inline constexpr ContentBound kCodeRefSymbolBound{"code reference symbol", 1'000};
// A commit's subject line and a merge's summary (a line per repository): lines a
// program reads from git, whose subjects run far shorter; the review panel lists them.
inline constexpr ContentBound kCommitMessageBound{"commit message", 10'000};
inline constexpr ContentBound kMergeSummaryBound{"merge summary", 10'000};
// The program's own stop reasons are a few words.
inline constexpr ContentBound kStopReasonBound{"session stop reason", 1'000};
inline constexpr ContentBound kCommitAuthorBound{"commit author", 255};

// Repositories are named by their folder (one path component, at most 255 bytes);
// a pull request's by GitHub's "owner/name" (at most 140).
inline constexpr ContentBound kCodeRefRepoBound{"code reference repo", 255};
inline constexpr ContentBound kCommitRepoBound{"commit repo", 255};
inline constexpr ContentBound kMergeRepoBound{"merge repo", 255};
inline constexpr ContentBound kRebaseRepoBound{"rebase repo", 255};
inline constexpr ContentBound kPullRequestRepoBound{"pull request repo", 255};

// Paths: Linux takes no path longer than 4096 bytes (a branch, too, is a path under
// git's refs/).
inline constexpr std::size_t kMaxPathBytes = 4'096;
inline constexpr ContentBound kCodeRefPathBound{"code reference path", kMaxPathBytes, BoundUnit::Bytes};
inline constexpr ContentBound kReviewFileBound{"review comment file", kMaxPathBytes, BoundUnit::Bytes};
inline constexpr ContentBound kCommitFileBound{"commit file", kMaxPathBytes, BoundUnit::Bytes};
inline constexpr ContentBound kWorkspaceBound{"session workspace", kMaxPathBytes, BoundUnit::Bytes};
inline constexpr ContentBound kRebaseBaseBound{"rebase base", kMaxPathBytes, BoundUnit::Bytes};
// Browsers' and servers' common limit; GitHub's own run about 60 bytes.
inline constexpr ContentBound kPullRequestUrlBound{"pull request URL", 2'048, BoundUnit::Bytes};

// Commit ids: 40 hex digits for SHA-1, 64 for SHA-256.
inline constexpr std::size_t kMaxCommitIdBytes = 64;
inline constexpr ContentBound kCommitShaBound{"commit id", kMaxCommitIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kShortShaBound{"short commit id", kMaxCommitIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kAuthoredShaBound{"code reference commit", kMaxCommitIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kMergeShaBound{"merge commit id", kMaxCommitIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kMergeShortShaBound{"merge short commit id", kMaxCommitIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kRebaseHeadBound{"rebase head", kMaxCommitIdBytes, BoundUnit::Bytes};

// Ids: this program's are UUIDs of 36 characters (the agent's session and transcript
// ids too); twice that and more leaves room for another form and no more.
inline constexpr std::size_t kMaxIdBytes = 128;
inline constexpr ContentBound kEventIdBound{"event id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kReplicaIdBound{"replica id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kActorIdBound{"actor id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kParentIdBound{"parent task id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kCommentIdBound{"comment id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kSessionIdBound{"session id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kTranscriptCursorBound{"transcript cursor", kMaxIdBytes, BoundUnit::Bytes};
// A tool's argument that names a task by its id.
inline constexpr ContentBound kTaskIdArgBound{"task_id", kMaxIdBytes, BoundUnit::Bytes};
// A tool's argument that is one word of a fixed list (a status, a priority), which a
// refusal repeats; the longest such word has 11 letters.
inline constexpr ContentBound kKeywordBound{"keyword", 100};

// Lists inside one event: a commit's changed files (a large refactoring, with room),
// a merge's repositories (one per repository of the project).
inline constexpr ContentBound kCommitFilesBound{"commit file list", 10'000, BoundUnit::Entries};
inline constexpr ContentBound kMergedReposBound{"merge list", 1'000, BoundUnit::Entries};

// The code tree's levels, its top level (the repositories) included.
inline constexpr std::size_t kMaxCodeTreeDepth = 64;

// Numbers. The page reads every number as a double, exact up to 2^53 - 1; every range
// lies within that, so that what the page shows is what was sent and one more is
// never an overflow.
inline constexpr std::int64_t kMaxExactInteger = (std::int64_t{1} << 53) - 1;
// Times in milliseconds since the epoch: from the first day of year 1 to the last of
// year 9999, the dates the page draws with a four-digit year.
inline constexpr std::int64_t kEarliestMillis = -62'135'596'800'000;
inline constexpr std::int64_t kLatestMillis = 253'402'300'799'999;
constexpr NumberBound time_bound(std::string_view field) { return {field, kEarliestMillis, kLatestMillis}; }
// Task numbers count up from the project's highest; a provisional or stored one may
// be 0 or negative, which the model has always read.
inline constexpr NumberBound kTaskNumberBound{"task number", -kMaxExactInteger, kMaxExactInteger};
inline constexpr NumberBound kPullRequestNumberBound{"pull request number", 1, kMaxExactInteger};
inline constexpr NumberBound kIssueNumberBound{"issue number", 1, kMaxExactInteger};
// Lines of a file: no file the review or an editor opens has 2^31 of them.
inline constexpr NumberBound kReviewLineBound{"review comment line", 0, 2'147'483'647};
inline constexpr NumberBound kCodeRefLineBound{"code reference line", 0, 2'147'483'647};
// git takes commit dates before 1970 too.
inline constexpr NumberBound kCommitTimeBound = time_bound("commit time");

// What a pulled event carries beside its payload. Its stamp is ordered by (wall,
// counter): the wall a time, the counter the 32 bits the store keeps; its sequence
// number is one more than the task's last.
inline constexpr ContentBound kTaskIdBound{"task id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr NumberBound kSeqBound{"seq", 1, kMaxExactInteger};
inline constexpr NumberBound kHlcWallBound = time_bound("hlc wall");
inline constexpr NumberBound kHlcCounterBound{"hlc counter", 0, 4'294'967'295};
inline constexpr NumberBound kEventTimeBound = time_bound("timestamp");
// "user", "agent", "system" and the 25 payload tags, the longest of 26 letters.
inline constexpr ContentBound kActorKindBound{"actor kind", 100};
inline constexpr ContentBound kEventTypeBound{"event type", 100};
// One event may take a page of the pull to itself (a commit of 10,000 paths at
// their bound), so its payload text is bounded as the page's reply is.
inline constexpr ContentBound kPulledPayloadBound{"payload", std::size_t{64} << 20, BoundUnit::Bytes};
// A page of the pull asks for at most 1,000 events (kPullPageSize, held to this).
inline constexpr ContentBound kPulledEventsBound{"events", 1'000, BoundUnit::Entries};
// The sync server's other replies: the account's token (a signed token runs to a few
// KB, sent back in every request's header), ids, a cloud project's name and key as
// the user typed them, its times and numbers, and what a push inserted.
inline constexpr ContentBound kSyncTokenBound{"token", 8'192, BoundUnit::Bytes};
inline constexpr ContentBound kUserIdBound{"user id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kCloudProjectIdBound{"cloud project id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kCloudProjectNameBound{"cloud project name", 255};
inline constexpr ContentBound kCloudProjectKeyBound{"cloud project key", 255};
inline constexpr ContentBound kCloudProjectsBound{"cloud projects", 10'000, BoundUnit::Entries};
inline constexpr NumberBound kNextNumberBound{"next number", -kMaxExactInteger, kMaxExactInteger};
// What the server hands out as a task's permanent number counts from 1 (a reply with
// another is refused for its task alone, which waits for a later cycle).
inline constexpr NumberBound kPermanentNumberBound{"permanent number", 1, kMaxExactInteger};
inline constexpr NumberBound kCloudCreatedBound = time_bound("created at");
inline constexpr NumberBound kCloudUpdatedBound = time_bound("updated at");
inline constexpr NumberBound kInsertedBound{"inserted", 0, kMaxExactInteger};

// What a tracker's issues bring (Linear's GraphQL answers, gh's output). A text an
// import records as it is has the bound of what it becomes (title, description,
// label, initiative); its ids, keys, times and names are short; a comment body, to
// which the import adds its author line, and which a re-sync does not bring, is
// held at ten times a comment's own bound, so that the import can still name one
// over that bound. Lists: the issues of one answer, ten times what any asks for
// (ListAllIssues 250 a page, gh at most 1,000; their clients say more precisely when
// an answer brings more than it asked for), an issue's comments, far past what one task
// can hold.
inline constexpr ContentBound kIssueIdBound{"issue id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kIssueKeyBound{"issue key", 255};
inline constexpr ContentBound kIssueUrlBound{"issue URL", 2'048, BoundUnit::Bytes};
inline constexpr ContentBound kIssueStateBound{"issue state", 255};
inline constexpr ContentBound kIssueStateTypeBound{"issue state type", 100};
inline constexpr ContentBound kIssueTimeBound{"issue time", 64, BoundUnit::Bytes};
inline constexpr ContentBound kIssueProjectIdBound{"issue project id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kIssueCommentIdBound{"issue comment id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kIssueCommentBound{"issue comment", 1'000'000};
inline constexpr ContentBound kIssueAuthorBound{"issue comment author", 255};
inline constexpr ContentBound kIssueLabelIdBound{"issue label id", kMaxIdBytes, BoundUnit::Bytes};
inline constexpr ContentBound kIssueLabelColourBound{"label colour", 64, BoundUnit::Bytes};
inline constexpr ContentBound kPageCursorBound{"page cursor", 1'024, BoundUnit::Bytes};
inline constexpr ContentBound kIssuePageBound{"issues", 10'000, BoundUnit::Entries};
inline constexpr ContentBound kIssueCommentsBound{"issue comments", 10'000, BoundUnit::Entries};
// An issue's labels, each a label of the project and a pill on every row and card of
// its task: past any tracker's use.
inline constexpr ContentBound kIssueLabelsBound{"label list", 100, BoundUnit::Entries};

// What an agent's tool calls and hooks bring to the MCP server: a request's id, which
// every answer repeats; the method and the tool named; a tool's input, passed on to
// the approval centre as it is (a file the Write tool writes whole runs to a few MB);
// the hook's name and working folder.
inline constexpr ValueBound kRequestIdBound{"id", 8, kMaxIdBytes};
inline constexpr ContentBound kMethodBound{"method", 255};
inline constexpr ValueBound kToolArgumentsBound{"arguments", 64, std::size_t{8} << 20};
inline constexpr ValueBound kRequestParamsBound{"params", 64, std::size_t{64} << 20};
inline constexpr ValueBound kToolInputBound{"tool_input", 64, std::size_t{8} << 20};
inline constexpr ContentBound kHookNameBound{"hook_event_name", 100};
inline constexpr ContentBound kWorkingFolderBound{"cwd", kMaxPathBytes, BoundUnit::Bytes};

// What one task may hold: its stored form (the whole task as JSON, every comment,
// code reference, label, commit and pull request in it) at most this many bytes. An
// append writes that form again and a command replies with it, so its cost grows
// with the task: at this size an append through a started host takes at most about
// twice what the same append on a small task takes, the target of an append on a
// task of a long history (bench/serve_bench.cc, BM_ServeEditFullTask); at 1 MB it
// took four times as long. It holds a description, a comment and more at their
// bounds in plain text; one text of 100,000 characters of three or four bytes each
// fills it alone.
inline constexpr std::size_t kMaxTaskBytes = 250'000;

// ---- What a whole task, its log, a project and one import may add up to ----
// The bounds above are of one field or one list; these are of what many records
// together make, each checked where the records are stored (store/task_room.h).
//
// Room above kMaxTaskBytes for what the program itself records on a task of what it
// did (its session and planning, the last merge, its number, its tool-call counts, a
// state with a reason of a sentence), so that a task that content has filled can still
// be started, merged and numbered. A session with its workspace at the bound of a path
// takes about 4.3 KB, a merge about 200 bytes a repository: 16 KiB holds both for a
// project of 50 repositories.
inline constexpr std::size_t kTaskRecordsRoom = 16'384;
// What a task's stored form holds at most, every kind of event counted: the most a
// command or a tool answers for one task.
inline constexpr std::size_t kMaxStoredTaskBytes = kMaxTaskBytes + kTaskRecordsRoom;
// A state's reason up to this many bytes is a record of the program's own (its reasons
// are a sentence); a longer one is content, which a full task refuses.
inline constexpr std::size_t kRecordReasonBytes = 1'000;

// What one task's log takes from outside (a pull, a tracker's import or re-sync, the
// agent's tools): every event stays in the log for good, is sent to every installation
// and is folded again with the whole log when a pulled event sorts among it. A day's
// agent session records a few thousand tool calls, so the count holds years of a busy
// task; a log of 100,000 events folds again in about a fifth of a second. The bytes
// hold 300 rewrites of a description at its bound, or thousands of an ordinary plan.
// The user's own edits and the program's records are not held back by them.
inline constexpr std::size_t kMaxTaskLogEvents = 100'000;
inline constexpr std::size_t kMaxTaskLogBytes = std::size_t{32} << 20;

// A task's sub-tasks: the detail view lists them all, each is a task of its own on
// the board, and a piece of work breaks into tens of them.
inline constexpr std::size_t kMaxSubtasks = 200;
// A project's tasks, sub-tasks and the tasks whose events arrived before their
// creation included: the page holds a summary of each (a few hundred bytes), and at
// this many the list of a project is about 33 MB, read in about 0.3 s. It is what a
// pull can add at once.
inline constexpr std::size_t kMaxProjectTasks = 100'000;
// The tasks one import of all issues adds: as many as gh lists at once; an import
// again brings the next, since imported issues are passed over.
inline constexpr std::size_t kMaxImportedTasks = 1'000;

// The code points of UTF-8 text (every byte that does not continue a sequence).
std::size_t count_code_points(std::string_view text);

// "{name} is longer than {max} characters" (or "bytes", "entries"): the refusal of a
// text or list past its bound.
std::string over_bound_text(std::string_view name, const ContentBound& bound);
// "{field} is outside its range of {min} to {max}".
std::string out_of_range_text(const NumberBound& bound);
// The refusal of a value deeper or larger (in compact JSON text, its strings counted
// by their bytes) than its bound, or none.
std::optional<std::string> value_refusal_of(const ValueBound& bound, const nlohmann::json& value);

// Fails with "{field} is longer than {max} characters" (or "bytes") when the text is:
// for a text that no declared field reads (the fields' own are read within their
// bounds, json_fields.h).
Result<void> check_bound(const ContentBound& bound, std::string_view text);
bool within_bound(const ContentBound& bound, std::string_view text);

// The text cut, where it is over the bound, to what fits with "…" at its end (at a
// character's edge); as it is otherwise.
std::string cut_to_bound(const ContentBound& bound, std::string text);

// A commit as the program read it from git, fitted to the bounds of its record: its
// message and author cut (cut_to_bound), its files the first that the list holds and
// each path within its bound, its time within its range. An outsized commit is still recorded, and no commit
// after it is held back by it; git keeps it whole.
void fit_commit_record(CommitRecord& commit);

// The first field of the payload that is over its bound, in declared order, as the
// error that names it: the bounds its shape declares (model/event_shapes.h), which
// other installations read it with.
Result<void> check_payload_bounds(const EventPayload& payload);

// What an event of each kind adds to its task's stored form. Content (what people,
// agents, trackers and other installations write: texts, additions, names, a state
// with a reason past kRecordReasonBytes) fills a task up to kMaxTaskBytes; the
// program's records of what it did (session, planning, merge, number, tool-call
// counts, priority, a state with a short reason) may use kTaskRecordsRoom above it.
// The rest (removals, session flags, what lives in the log only) adds nothing.
enum class TaskGrowth { None, Content, Record };
TaskGrowth task_growth(const EventPayload& payload);

// Whether an event of this kind can make its task hold more (task_growth is not None).
bool grows_task(const EventPayload& payload);

// Fails when the event takes the task's stored form from `before_bytes` to
// `after_bytes` (the form with the event folded in), larger, and past what its kind
// may fill: content past kMaxTaskBytes, "task {number} is full: a task holds at most
// 250000 bytes, and this {kind} would take it past that"; a record past
// kMaxStoredTaskBytes, "task {number} is full: a task holds at most 266384 bytes with
// the program's own records, and this {kind} would take it past that".
Result<void> check_task_room(std::int64_t task_number, std::size_t before_bytes, std::size_t after_bytes,
                             const EventPayload& payload);

// Whether the text is a colour as "#rgb" or "#rrggbb" (hex digits of either case):
// the only form a label colour from outside is taken in.
bool is_hex_colour(std::string_view text);

}  // namespace corvanite
