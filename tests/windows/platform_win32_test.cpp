/*
 * Runs the platform layer against the real Windows API: a refused TCP connect, files with
 * non-Latin names, replacing a file that a reader holds, folder creation with an append log, and a
 * hot key sent to another window. The calls report failure through their result and put the reason
 * in an int passed by reference. For sockets the tests expect Winsock numbers there, for files C
 * runtime errno values. Each file test works in its own TempDir.
 */
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/socket.h"
#include "platform/state_folder.h"
#include "platform/titler_cue.h"
#include "support/temp_dir.h"

namespace kv::test {
namespace {

TEST(WinsockTest, RefusedConnectGivesTheWinsockNumber) {
  int error = 0;
  ASSERT_TRUE(StartSockets(error)) << error;
  // A port that was just free: nothing listens there.
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Zeroed, so sin_port is 0 and bind picks a free port; getsockname then writes the chosen port
  // back into the same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::closesocket(probe);

  const SocketHandle socket = CreateTcpSocket(error);
  ASSERT_NE(socket, kInvalidSocket) << error;
  // The address and port go in host byte order here, hence ntohs on the port that getsockname gave
  // in network order.
  EXPECT_FALSE(ConnectWithTimeout(socket, INADDR_LOOPBACK, ::ntohs(address.sin_port), 5000, error));
  // 10061 is WSAECONNREFUSED, so a timeout or a number translated to errno would fail here.
  EXPECT_EQ(error, 10061);
  CloseSocket(socket);
}

// Files named in Polish, Japanese and Cyrillic, in a folder named so too.
TEST(Utf16PathTest, NonLatinNamesWorkEndToEnd) {
  TempDir dir;
  const std::u16string folder = dir.prefix() + u"Wyniki_Zakopane_\u7d50\u679c_\u0420\u0435\u0437\u0443\u043b\u044c\u0442";
  // wchar_t is 16 bits wide on Windows, so the cast passes the same UTF-16 units without
  // conversion.
  ASSERT_TRUE(::CreateDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str()), nullptr));
  const std::u16string file = folder + u"\\\u0141\u00f3d\u017a_\u30b9\u30bf\u30fc\u30c8_\u0421\u043f\u0438\u0441\u043e\u043a.csv";
  int error = 0;
  ASSERT_EQ(WriteNewFile(file, "abc", true, error), WriteStatus::Ok) << error;
  std::string bytes;
  ASSERT_EQ(ReadWholeFile(file, 1 << 20, bytes, error), ReadStatus::Ok) << error;
  EXPECT_EQ(bytes, "abc");
  // The file exists by now, so this create must fail, with 17 (EEXIST) as the reason.
  EXPECT_EQ(WriteNewFile(file, "again", false, error), WriteStatus::CreateFailed);
  EXPECT_EQ(error, 17);
}

// A reader holding Current.csv: with FILE_SHARE_DELETE the replacing move
// goes through; without it the move fails with an error worth retrying.
TEST(ReplaceTest, ReaderHoldingTheTarget) {
  for (const bool shareDelete : {true, false}) {
    TempDir dir;
    const std::u16string target = dir.u16("Current.csv");
    const std::u16string temp = dir.u16("tmp.csv");
    int error = 0;
    ASSERT_EQ(WriteNewFile(target, "old", false, error), WriteStatus::Ok);
    ASSERT_EQ(WriteNewFile(temp, "new", false, error), WriteStatus::Ok);
    // Read and write sharing are granted in both passes, which leaves delete sharing as the only
    // difference between them.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (shareDelete ? FILE_SHARE_DELETE : 0);
    const HANDLE reader = ::CreateFileW(reinterpret_cast<const wchar_t*>(target.c_str()), GENERIC_READ, share,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const bool moved = RenameFile(temp, target, error);
    ::CloseHandle(reader);
    std::string bytes;
    // The refusal branch below still tests the number RenameFile left in error, so this read must
    // not change it when it succeeds.
    ASSERT_EQ(ReadWholeFile(target, 100, bytes, error), ReadStatus::Ok);
    // Windows lets the move through when the reader shares delete and
    // refuses it otherwise (access denied or a sharing violation, both 13).
    // Wine 8 refuses it in both cases. Either way the target is whole and a
    // refusal is worth the retry that succeeds once the reader is gone.
    if (moved) {
      EXPECT_EQ(bytes, "new");
    } else {
      EXPECT_TRUE(IsTransientReplaceError(error)) << "shareDelete " << shareDelete << ", error " << error;
      EXPECT_EQ(bytes, "old");
      EXPECT_TRUE(RenameFile(temp, target, error)) << error;
      ASSERT_EQ(ReadWholeFile(target, 100, bytes, error), ReadStatus::Ok);
      EXPECT_EQ(bytes, "new");
    }
  }
}

// Two probe windows match; the cue reaches the top one only.
TEST(JournalSeamsTest, StateFolderFoldersAndLog) {
  const std::u16string folder = JournalFolder(u"Kestrelview");
  // Stops the test before folder[1] is read from a string that is too short.
  ASSERT_GT(folder.size(), 3u);
  EXPECT_EQ(folder[1], u':') << "an absolute path";
  EXPECT_TRUE(folder.ends_with(u"\\Veltrix-Works\\Kestrelview\\"));

  TempDir dir;
  // A plain file, used below as a path component that cannot be a folder.
  WriteBytes(dir.path() / "file", "x");
  int error = 0;
  // Mixes both separators and ends with one; a, a\b and a\b\c must all come out of the one call.
  EXPECT_TRUE(CreateFolders(dir.prefix() + u"a\\b/c\\", error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b" / "c"));
  // A folder that already exists counts as success.
  EXPECT_TRUE(CreateFolders(dir.prefix() + u"a", error)) << error;
  EXPECT_FALSE(CreateFolders(dir.prefix() + u"file\\d", error));
  EXPECT_EQ(error, ENOTDIR);

  // A reader may hold the log open while it grows and is synced.
  AppendFile log;
  ASSERT_TRUE(log.Open(dir.u16("a\\log"), AppendFile::Mode::CreateNew, error)) << error;
  EXPECT_TRUE(log.Append("one;", error)) << error;
  // Read between the two appends with the log still open: "one;" must already be visible before
  // any Sync or Close.
  const std::string seen = ReadBytes(dir.path() / "a" / "log");
  EXPECT_TRUE(log.Append("two;", error)) << error;
  EXPECT_TRUE(log.Sync(error)) << error;
  EXPECT_TRUE(log.Close(error)) << error;
  EXPECT_EQ(seen, "one;");
  EXPECT_EQ(ReadBytes(dir.path() / "a" / "log"), "one;two;");
  AppendFile again;
  EXPECT_FALSE(again.Open(dir.u16("a\\log"), AppendFile::Mode::CreateNew, error));
  EXPECT_EQ(error, EEXIST);
  // The same object is opened again after its failed Open. OpenExisting keeps the content, so
  // "three;" lands after "one;two;".
  ASSERT_TRUE(again.Open(dir.u16("a\\log"), AppendFile::Mode::OpenExisting, error)) << error;
  EXPECT_TRUE(again.Append("three;", error)) << error;
  EXPECT_TRUE(again.Close(error));
  EXPECT_EQ(ReadBytes(dir.path() / "a" / "log"), "one;two;three;");

  // Eight characters, as in 23:59:59; only the length is checked because the value depends on the
  // clock and time zone.
  EXPECT_EQ(LocalTimeOfDay(WallClockMilliseconds() / 1000).size(), 8u);
}

// Both windows carry the same title, so only their stacking order can decide which one gets the
// key. They belong to the test's own thread, so the test can take the posted message from its own
// queue and count it per window.
TEST(TitlerCueTest, WmHotKeyReachesTheFirstMatchingWindowOnly) {
  WNDCLASSW type{};
  type.lpfnWndProc = ::DefWindowProcW;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = L"KvProbe";
  ::RegisterClassW(&type);
  const HWND lower = ::CreateWindowExW(0, L"KvProbe", L"LUMACAPTIONER probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                       100, 100, nullptr, nullptr, type.hInstance, nullptr);
  const HWND upper = ::CreateWindowExW(0, L"KvProbe", L"LUMACAPTIONER probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                       100, 100, nullptr, nullptr, type.hInstance, nullptr);
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  ::SetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Empties the queue of messages left from creating and raising the windows.
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);

  EXPECT_TRUE(MakePlatformTitlerCue()->Post(kHotKeyF11)) << "found and given the key";

  int upperHits = 0;
  int lowerHits = 0;
  // The filter takes out WM_HOTKEY alone, and PeekMessageW does not block, so the loop ends once
  // none is left.
  while (::PeekMessageW(&message, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
    EXPECT_EQ(message.wParam, 0u);
    // WM_HOTKEY carries the virtual key in the high word and the modifiers in the low word: 0x7A
    // is VK_F11, and 0 means no modifier.
    EXPECT_EQ(static_cast<uint32_t>(message.lParam), 0x007A0000u);
    if (message.hwnd == upper) ++upperHits;
    if (message.hwnd == lower) ++lowerHits;
  }
  EXPECT_EQ(upperHits, 1);
  EXPECT_EQ(lowerHits, 0);
  ::DestroyWindow(upper);
  ::DestroyWindow(lower);
  // With both windows destroyed no title matches, and Post must report that by returning false.
  EXPECT_FALSE(MakePlatformTitlerCue()->Post(kHotKeyF11)) << "no titling program";
}

}  // namespace
}  // namespace kv::test
