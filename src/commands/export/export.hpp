// Exports and the open dialog: a conversation as a transcript, the wallet's
// receipts as CSV, and a file chosen to send. Each body asks the person
// through the file picker it is given; the cmd_ wrappers the command table
// holds pass the one the window installed. The page never names a path to
// write: the save dialog's answer is the only place an export goes.
#pragma once

#include "bridge/args.hpp"
#include "bridge/file_picker.hpp"
#include "core/result.hpp"
#include "net/http_json.hpp"

namespace vesk {

/// export_transcript {me, peer?, groupId?, format ("text" or "json"), notes}:
/// the direct conversation with `peer` (its history file) or the group
/// `groupId` (its transcript, with the page's `notes` as system lines),
/// built first, then saved where the person chooses, atomically.
/// {saved: false} when they cancel (nothing is written), else {saved: true,
/// path, name, bytes, messages}.
CmdResult export_transcript(const Args& args, FilePicker& picker);

/// export_activity {me, tallyd}: every receipt of the ledger that touches an
/// agent of `me`'s identity, as CSV, saved the same way.
CmdResult export_activity(const Args& args, FilePicker& picker, const HttpClient& http);

/// pick_file {kind: "image" or "any"}: {path} of the chosen file, or
/// {path: null} when the person cancels. Reads nothing: the sending
/// commands keep their own checks and limits.
CmdResult pick_file(const Args& args, FilePicker& picker);

CmdResult cmd_export_transcript(const Args& args);
CmdResult cmd_export_activity(const Args& args);
CmdResult cmd_pick_file(const Args& args);

}  // namespace vesk
