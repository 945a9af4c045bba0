#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "model/competition_state.h"

namespace kv {

// Replaces Players with the competitors of an 8-bit delimited start list.
// refresh rebuilds the standings list at the end of a successful import.
// opened: whether the file could be opened, even when it could not be
// read or was refused (the file dialog reopens where it was).
// mayEmpty: asked before a file without competitors (a bare header)
// empties a list that holds some; false keeps the list, and the import
// ends without an error. None empties it without asking.
bool ImportPlayers(CompetitionState& state, const std::u16string& path, std::u16string& errorText,
                   const std::function<void()>& refresh, bool* opened = nullptr,
                   const EmptyListQuestion& mayEmpty = nullptr);

// name occurs first at the start of field or right after a ':' and reaches
// the end of field.
bool MatchColumnName(std::string_view field, std::string_view name);

}  // namespace kv
