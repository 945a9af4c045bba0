#pragma once
// Where the tool keeps what it must find again after a crash: the user's
// own state folder, not the settings and not the operator's documents.
#include <string>
#include <string_view>

namespace kv {

// The journal's folder for the executable named exeBaseName, with a
// trailing separator:
//   Linux    $XDG_STATE_HOME/Veltrix-Works/<exeBaseName>/, where an unset,
//            empty or relative XDG_STATE_HOME means $HOME/.local/state
//   Windows  %LOCALAPPDATA%\Veltrix-Works\<exeBaseName>\ (the known folder,
//            else the variable)
// Empty when no base folder can be found. Nothing is created.
std::u16string JournalFolder(std::u16string_view exeBaseName);

}  // namespace kv
