/*
 * Builds the journal folder's path under the user's local application data, from the shell's
 * answer or else the environment.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/state_folder.h"
#include "platform/win32_files.h"

namespace kv {
namespace {

std::wstring LocalAppData() {
  PWSTR known = nullptr;
  std::wstring folder;
  // Copied here because the shell's buffer is freed next.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) folder = known;
  ::CoTaskMemFree(known);
  if (!folder.empty()) return folder;
  // Without the shell's answer (a service, a stripped system) the variable
  // the shell sets.
  const DWORD size = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  // The size counts the terminating zero: 0 means unset, 1 an empty value.
  if (size <= 1) return {};
  folder.assign(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), size);
  // On success the length excludes the zero. A value that grew between the calls gives length >=
  // size, and the folder ends up empty.
  folder.resize(length < size ? length : 0);
  return folder;
}

}  // namespace

std::u16string JournalFolder(std::u16string_view exeBaseName) {
  std::wstring base = LocalAppData();
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  if (base.empty()) return {};
  return win32::FromWide(base) + u"\\Veltrix-Works\\" + std::u16string(exeBaseName) + u"\\";
}

}  // namespace kv
