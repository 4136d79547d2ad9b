// Everything the plug-in remembers between runs: the settings file with the page list and
// the interval, and per page a snapshot file and a filter file in the pages folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "watch/PageEntry.h"
#include "watch/PageOutcome.h"

namespace pv::platform {
class TFileDraft;
class TFileLock;
}  // namespace pv::platform

namespace pv::watch {

// A store operation the user started could not write the settings file.
// what() is "Unable to write to <settings file path>: <the system's reason>".
// A change refused because the folder's lock could not be taken says so after a colon: another
// program holds it ("un altro programma sta usando la cartella <DataDir>"), or the system's reason.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The wait for the folder's lock was ended by its pause (the host quits): nothing was changed,
// and there is nobody to tell.
class StoreWaitEnded : public StoreError {
 public:
  using StoreError::StoreError;
};

// How long a change of the settings waits for another program to let the folder's lock go,
// and the pause between two tries.
inline constexpr std::chrono::milliseconds kLockWait{3000};
inline constexpr std::chrono::milliseconds kLockStep{50};

// Waits about `step` between two tries of the folder's lock while the caller's thread keeps
// answering (the window thread runs its events); false ends the wait at once.
using TLockPause = std::function<bool(std::chrono::milliseconds step)>;

// The plug-in's own pseudo-random numbers for new page keys: a 32-bit linear congruential
// generator (state x 134775813 + 1), each draw the upper 32 bits of state x 2147483647, so
// 0 .. 2147483646. Never seeded: the draws after a load are always 0, 67387906, ...
class TKeyNumbers {
 public:
  uint32_t Next();
  // The numbers of this loaded library: state 0 when it is loaded, never reset after that.
  static TKeyNumbers& Library();

 private:
  std::mutex mutex_;
  uint32_t state_ = 0;
};

class TPageStore {
 public:
  explicit TPageStore(std::string dataDir);
  // With other numbers than the library's (the tests' stand-in for a fresh load).
  TPageStore(std::string dataDir, TKeyNumbers& numbers);

  const std::string& DataDir() const { return dataDir_; }
  // "/" below is the platform's separator (platform::PathSeparator).
  std::string SettingsFile() const;  // DataDir + "/" + "Pagevigil.ini"
  // Held by every change of the settings file, across its reading and its writing, so that
  // two processes on one data folder never lose each other's changes.
  std::string LockFile() const;                          // DataDir + "/" + "Pagevigil.lock"
  std::string PagesDir() const;                          // DataDir + "/" + "/PagevigilPages/"
  std::string SnapshotFile(std::string_view key) const;  // PagesDir + key + ".txt"
  std::string FilterFile(std::string_view key) const;    // PagesDir + key + ".flt"
  std::string OutcomeFile(std::string_view key) const;   // PagesDir + key + ".sta"

  // Create the pages folder (one level, failures ignored), remove the temporary files a killed
  // writer left, empty PageList, LoadPageList.
  void StartUp();
  void EnsurePagesDir() const;

  void LoadPageList();
  // The pages in the order of their keys in the settings file; a copy, taken under the
  // store's mutex.
  std::vector<TPageEntry> PageList() const;

  // The changes of the settings hold the folder's lock (LockFile) across their reading and
  // writing. They wait for it at most LockWait(), pausing between tries; when it cannot be
  // had they change nothing and throw StoreError saying why (StoreWaitEnded when the pause
  // ended the wait).
  void SetLockPause(TLockPause pause);  // default: sleeps
  void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
  std::chrono::milliseconds LockWait() const { return lockWait_; }

  std::string AddPage(const std::string& url);  // the new page's key; throws StoreError
  // Throws StoreError only when the folder's lock cannot be had; other failures go unreported.
  void RemovePage(int index);

  // The stored INTERVAL in ms (600000 when missing, malformed, out of range or below 0; 1000
  // when between 1 and 999).
  uint32_t ReadInterval() const;
  // Typed seconds to ms: not a number or below 0 gives 600 s; too large gives 2147483 s.
  static uint32_t SecondsTextToInterval(std::string_view text);
  void WriteInterval(uint32_t ms);  // throws StoreError

  // The filter editor's save: holds the folder's lock as the changes above do, and writes the
  // page's filter file (WriteFilterText) only while the settings still list `key` with
  // `address`. Throws StoreError when the lock cannot be had or the page is gone, naming the
  // filter file; std::runtime_error when the write fails (the old file stays whole).
  void WriteFilterWords(std::string_view key, std::string_view address, std::string_view text);

  // For the check run: while holding the store's mutex, test that `key` is still listed and
  // if so write the snapshot (atomically). Returns false when the page is no longer listed.
  // Throws std::runtime_error when the write fails (the old file stays whole).
  bool WriteSnapshotIfListed(std::string_view key, const std::vector<std::string>& lines);
  // The same with the snapshot drafted already (DraftSnapshotFile at SnapshotFile(key)): only
  // its rename is done under the mutex. A draft of a page no longer listed stays uncommitted.
  bool CommitSnapshotIfListed(std::string_view key, platform::TFileDraft& draft);
  bool IsListed(std::string_view key) const;

  // What the last check of `key` found: this process's last record, else the page's outcome
  // file, else none.
  std::optional<TPageOutcome> Outcome(std::string_view key) const;
  struct TRecorded {
    TPageOutcome Outcome;
    bool NoticeDue = false;  // the streak's notice is to be shown now (and is marked shown)
  };
  // For the check run: records the result of a check of `key` at `now` (seconds since 1970)
  // while the page is still listed; none when it is not. The outcome file is written only
  // when what it keeps changes, not at every check.
  std::optional<TRecorded> RecordOutcome(std::string_view key, const TCheckResult& result, std::int64_t now);

 private:
  void LoadPageListLocked();
  bool IsListedLocked(std::string_view key) const;
  void DeletePageFiles(std::string_view key);
  std::optional<TPageOutcome> OutcomeLocked(std::string_view key) const;
  // `written` is the file the refusal names.
  std::unique_ptr<platform::TFileLock> LockFolder(const std::string& written) const;

  std::string dataDir_;
  TKeyNumbers* numbers_;
  mutable std::mutex mutex_;
  std::vector<TPageEntry> pageList_;
  // The keys of pageList_: a check run asks for each of its pages whether it is still listed,
  // from several threads, and a scan of a long list under the mutex would make them queue.
  struct TKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_set<std::string, TKeyHash, std::equal_to<>> listedKeys_;
  TLockPause lockPause_;
  std::chrono::milliseconds lockWait_ = kLockWait;
  // The outcomes recorded or read so far, by key. Under mutex_.
  mutable std::map<std::string, TPageOutcome, std::less<>> outcomes_;
};

// The largest snapshot: what is read, and so the most that is written. The lines of a page of
// the fetcher's cap (64 MiB) take at most 3 bytes a byte of the page: a byte of a single-byte
// code page, or one its encoding cannot read (U+FFFD), becomes at most a 3-byte character of
// the system code page, and markup, entities and the breaks between lines give less than the
// bytes they are written with; one line's CR LF may come on top (a page that is one line).
inline constexpr std::size_t kSnapshotLimit = 3 * (std::size_t{64} << 20) + 2;

// Snapshot file: each line + CR LF; read back split at CR LF only; a NUL ends the text.
// Lines that would make a file over kSnapshotLimit are not written (std::runtime_error).
// Read returns false when the file does not exist; both throw std::runtime_error on I/O errors.
// Reading throws too for anything but a regular file, or one too large for its kind.
bool ReadSnapshotFile(const std::string& path, std::vector<std::string>& lines);
void WriteSnapshotFile(const std::string& path, const std::vector<std::string>& lines);  // atomic
// The two halves of WriteSnapshotFile: the file written beside its place and flushed (throws
// as WriteSnapshotFile does), and later put in place (TFileDraft::Commit).
void DraftSnapshotFile(const std::string& path, const std::vector<std::string>& lines,
                       platform::TFileDraft& draft);
// A snapshot file's bytes, unsplit (false when it does not exist; throws as ReadSnapshotFile),
// and their lines as ReadSnapshotFile gives them.
bool ReadSnapshotBytes(const std::string& path, std::string& bytes);
std::vector<std::string> SnapshotLines(std::string_view bytes);
// Whether `bytes` are exactly `lines` as WriteSnapshotFile writes them, each followed by CR LF:
// for lines as pages give them (none holds CR LF or NUL), what ReadSnapshotFile reads back as
// these lines, found without splitting or copying anything.
bool SnapshotHolds(std::string_view bytes, const std::vector<std::string>& lines);

// Filter file: split at CR LF, lone CR or lone LF; a final break adds no empty line; a NUL
// ends the text. Read returns false when the file does not exist.
bool ReadFilterFile(const std::string& path, std::vector<std::string>& words);
// The editor's raw bytes (false when missing), and its save (atomic, throws on failure).
bool ReadFilterText(const std::string& path, std::string& text);
void WriteFilterText(const std::string& path, std::string_view text);

}  // namespace pv::watch
