// The JSON form of the displayed transcript lines that transcript_slice answers with:
// one object per line, keys in declared order. Found by the command binding
// through argument-dependent lookup. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "store/transcripts.h"

namespace corvanite {

// {"uuid","role","text","timestamp"}; an absent uuid or timestamp is null.
std::string to_json_text(const TranscriptLine& line);
std::string to_json_text(const std::vector<TranscriptLine>& lines);

}  // namespace corvanite
