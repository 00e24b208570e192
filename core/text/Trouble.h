#pragma once
// How work that runs on says it went wrong: one sentence for the user, or
// nothing. Setting something up that cannot be done (a port, a file, a
// folder) throws instead; see ARCHITECTURE.md, "How things fail".

#include <optional>
#include <string>

/// What went wrong, as one sentence for the user that names the thing and
/// says what to do; none when all went well.
using Trouble = std::optional<std::string>;
