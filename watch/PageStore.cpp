// The page store: the settings file through the profile service, the per-page files through
// std::filesystem and whole-file atomic replaces.
#include "watch/PageStore.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/Ascii.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/FileAccess.h"
#include "platform/FileNames.h"
#include "platform/Profile.h"
#include "watch/PageFetcher.h"

namespace pv::watch {

namespace {

constexpr std::string_view kPagesSection = "PAGINE";
constexpr std::string_view kSettingsSection = "SETTINGS";
constexpr std::string_view kIntervalKey = "INTERVAL";
constexpr uint32_t kDefaultIntervalMs = 600000;
constexpr uint32_t kShortestIntervalMs = 1000;
constexpr int64_t kDefaultSeconds = 600;
constexpr int64_t kMaxSeconds = std::numeric_limits<int32_t>::max() / 1000;  // 2147483

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Integer text as the settings and the interval dialog take it: leading blanks, a sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X"; nothing may follow.
// The magnitude saturates just above the 32-bit range, so an out-of-range number still shows
// as out of range.
std::optional<int64_t> ParseIntegerText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;
  constexpr int64_t kCap = int64_t{1} << 33;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = std::min(kCap, value * base + digit);
  }
  return negative ? -value : value;
}

// The largest filter file that is read holds the words a user typed; a snapshot's limit
// follows from the fetcher's cap. Anything larger, and anything but a regular file, is
// unreadable.
static_assert(kSnapshotLimit == 3 * FetchLimits{}.MaxBody + 2, "the snapshot limit follows the page cap");
constexpr std::size_t kFilterLimit = std::size_t{1} << 20;
constexpr std::size_t kOutcomeLimit = std::size_t{64} << 10;

// The bytes of a file; false when it does not exist.
bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& bytes) {
  platform::TStatus status;
  switch (platform::ReadRegularFile(path, limit, bytes, &status)) {
    case platform::TFileRead::kRead:
      return true;
    case platform::TFileRead::kMissing:
      return false;
    case platform::TFileRead::kUnreadable:
      break;
  }
  throw platform::TStatusError(std::move(status));
}

// The lines of a file's text, which a NUL ends. Breaks are CR LF, and unless `crLfOnly` also a
// lone CR or LF; a break at the very end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text, bool crLfOnly) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto brk = crLfOnly ? text.find("\r\n") : text.find_first_of("\r\n");
    lines.emplace_back(text.substr(0, brk));
    if (brk == std::string_view::npos) break;
    const bool pair = text.compare(brk, 2, "\r\n") == 0;
    text.remove_prefix(brk + (pair ? 2 : 1));
  }
  return lines;
}

// The key names of section PAGINE that hold a non-empty value, in ASCII lower case (the file
// compares names without regard to case); a key with an empty value is free for a new page.
std::unordered_set<std::string> KeysWithValues(const std::string& file) {
  const std::vector<std::string> names =
      platform::ReadProfileKeyNames(file, kPagesSection, std::numeric_limits<std::size_t>::max());
  const std::vector<std::string> values = platform::ReadProfileStrings(file, kPagesSection, names);
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!values[i].empty()) taken.insert(platform::LowerAscii(names[i]));
  }
  return taken;
}

void WriteOrThrow(const std::string& path, std::string_view bytes) {
  platform::TStatus status;
  if (!platform::WriteFileAtomically(path, bytes, &status)) throw platform::TStatusError(std::move(status));
}

}  // namespace

uint32_t TKeyNumbers::Next() {
  std::lock_guard lock(mutex_);
  state_ = state_ * 134775813u + 1u;
  return static_cast<uint32_t>((uint64_t{state_} * 2147483647u) >> 32);
}

TKeyNumbers& TKeyNumbers::Library() {
  static TKeyNumbers numbers;
  return numbers;
}

TPageStore::TPageStore(std::string dataDir) : TPageStore(std::move(dataDir), TKeyNumbers::Library()) {}

TPageStore::TPageStore(std::string dataDir, TKeyNumbers& numbers)
    : dataDir_(std::move(dataDir)), numbers_(&numbers) {
  SetLockPause(nullptr);
}

void TPageStore::SetLockPause(TLockPause pause) {
  if (!pause) {
    pause = [](std::chrono::milliseconds step) {
      std::this_thread::sleep_for(step);
      return true;
    };
  }
  lockPause_ = std::move(pause);
}

std::unique_ptr<platform::TFileLock> TPageStore::LockFolder(const std::string& written) const {
  auto lock = std::make_unique<platform::TFileLock>(LockFile());
  const std::string refused = "Unable to write to " + written + ": ";
  const auto deadline = std::chrono::steady_clock::now() + lockWait_;
  for (;;) {
    switch (lock->TryLock()) {
      case platform::TLockTry::kHeld:
        return lock;
      case platform::TLockTry::kFailed:
        // Without the lock another host's change could be lost between our reading and writing.
        throw StoreError(refused + lock->Problem());
      case platform::TLockTry::kBusy:
        break;
    }
    const std::string busy = refused + "un altro programma sta usando la cartella " + dataDir_;
    if (std::chrono::steady_clock::now() >= deadline) throw StoreError(busy);
    if (!lockPause_(kLockStep)) throw StoreWaitEnded(busy);
  }
}

std::string TPageStore::SettingsFile() const {
  return dataDir_ + platform::PathSeparator() + "Pagevigil.ini";
}

std::string TPageStore::LockFile() const {
  return dataDir_ + platform::PathSeparator() + "Pagevigil.lock";
}

std::string TPageStore::PagesDir() const {
  // The doubled separator before the folder name is harmless to every file function.
  return dataDir_ + platform::PathSeparator() + platform::PathSeparator() + "PagevigilPages" +
         platform::PathSeparator();
}

std::string TPageStore::SnapshotFile(std::string_view key) const {
  return PagesDir() + std::string(key) + ".txt";
}

std::string TPageStore::FilterFile(std::string_view key) const {
  return PagesDir() + std::string(key) + ".flt";
}

std::string TPageStore::OutcomeFile(std::string_view key) const {
  return PagesDir() + std::string(key) + ".sta";
}

void TPageStore::StartUp() {
  EnsurePagesDir();
  // What a writer killed mid-write left of its files.
  platform::RemoveLeftoverTemporaryFiles(dataDir_,
                                         [](std::string_view name) { return name == "Pagevigil.ini"; });
  platform::RemoveLeftoverTemporaryFiles(PagesDir(), [](std::string_view name) {
    return name.starts_with("URL") &&
           (name.ends_with(".txt") || name.ends_with(".flt") || name.ends_with(".sta"));
  });
  {
    std::lock_guard lock(mutex_);
    pageList_.clear();
    listedKeys_.clear();
  }
  LoadPageList();
}

void TPageStore::EnsurePagesDir() const {
  std::error_code ec;
  std::filesystem::create_directory(platform::FileSystemPath(PagesDir()),
                                    ec);  // exists already or cannot be made: passed over
}

void TPageStore::LoadPageList() {
  std::lock_guard lock(mutex_);
  LoadPageListLocked();
}

void TPageStore::LoadPageListLocked() {
  const std::string file = SettingsFile();
  // All of them: a list cut at a buffer's end would drop pages the user added.
  std::vector<std::string> keys =
      platform::ReadProfileKeyNames(file, kPagesSection, std::numeric_limits<std::size_t>::max());
  // A key names the page's files inside the pages folder: a hand-written key with a separator
  // would name files elsewhere, one with a "|" another page to the versions that kept each
  // entry as one "key|address" text.
  // A key written twice (in any case) is one page, with the value the file gives for it.
  std::unordered_set<std::string> seen;
  std::erase_if(keys, [&seen](const std::string& key) {
    return !key.starts_with("URL") || key.find_first_of("/\\|") != std::string::npos ||
           !seen.insert(platform::LowerAscii(key)).second;
  });
  std::vector<std::string> addresses = platform::ReadProfileStrings(file, kPagesSection, keys);
  pageList_.clear();
  listedKeys_.clear();
  pageList_.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    listedKeys_.insert(keys[i]);
    pageList_.push_back({std::move(keys[i]), std::move(addresses[i])});
  }
}

std::vector<TPageEntry> TPageStore::PageList() const {
  std::lock_guard lock(mutex_);
  return pageList_;
}

void TPageStore::DeletePageFiles(std::string_view key) {
  std::error_code ec;
  std::filesystem::remove(platform::FileSystemPath(FilterFile(key)), ec);
  std::filesystem::remove(platform::FileSystemPath(SnapshotFile(key)), ec);
  std::filesystem::remove(platform::FileSystemPath(OutcomeFile(key)), ec);
  if (const auto it = outcomes_.find(key); it != outcomes_.end()) outcomes_.erase(it);
}

std::string TPageStore::AddPage(const std::string& url) {
  // Before the store's mutex: the check run must not wait on another program.
  const auto folderLock = LockFolder(SettingsFile());
  std::lock_guard lock(mutex_);
  const std::string file = SettingsFile();
  // The section is read once for the whole search: right after a load the first numbers drawn
  // are the keys of the pages listed so far, and a reading per number would cost the square
  // of the list's length.
  const std::unordered_set<std::string> taken = KeysWithValues(file);
  std::string key;
  do {
    key = "URL" + std::to_string(numbers_->Next());
  } while (taken.contains(platform::LowerAscii(key)));
  platform::TStatus status;
  if (!platform::WriteProfileString(file, kPagesSection, key, url, &status))
    throw StoreError(status.Message());
  platform::FlushProfile(file);
  // Files left under this key (a removed page's, or put there by hand) belong to no page the
  // user knows; the new page starts without them.
  DeletePageFiles(key);
  LoadPageListLocked();
  return key;
}

void TPageStore::RemovePage(int index) {
  const auto folderLock = LockFolder(SettingsFile());
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= pageList_.size()) return;
  const std::string key = pageList_[static_cast<std::size_t>(index)].Key;
  const std::string file = SettingsFile();
  const bool deleted = platform::DeleteProfileKey(file, kPagesSection, key);
  platform::FlushProfile(file);
  // Only a page that is really gone loses its snapshot and filter words: a file that could not
  // be changed, or not even read, may still hold the key.
  if (deleted && !platform::ProfileHasKey(file, kPagesSection, key)) DeletePageFiles(key);
  LoadPageListLocked();
}

uint32_t TPageStore::ReadInterval() const {
  const auto value =
      ParseIntegerText(platform::ReadProfileString(SettingsFile(), kSettingsSection, kIntervalKey));
  if (!value || *value < 0 || *value > std::numeric_limits<int32_t>::max()) return kDefaultIntervalMs;
  // A hand-written interval of a few milliseconds would fetch the pages without pause.
  if (*value != 0 && *value < kShortestIntervalMs) return kShortestIntervalMs;
  return static_cast<uint32_t>(*value);
}

uint32_t TPageStore::SecondsTextToInterval(std::string_view text) {
  int64_t seconds = ParseIntegerText(text).value_or(kDefaultSeconds);
  if (seconds < 0) seconds = kDefaultSeconds;
  // A larger number never gives a shorter interval: it is held at the largest that fits.
  seconds = std::min(seconds, kMaxSeconds);
  return static_cast<uint32_t>(seconds * 1000);
}

void TPageStore::WriteFilterWords(std::string_view key, std::string_view address, std::string_view text) {
  const std::string file = FilterFile(key);
  const auto folderLock = LockFolder(file);
  // Another host on this folder may have removed the page while its words were edited, and
  // given its key to another page since: words written then would filter that page's lines.
  if (platform::ReadProfileString(SettingsFile(), kPagesSection, key) != address)
    throw StoreError("Unable to write to " + file + ": " + platform::NarrowSystem(u"la pagina ") +
                     std::string(address) + platform::NarrowSystem(u" non \u00e8 pi\u00f9 nella lista"));
  WriteFilterText(file, text);
}

void TPageStore::WriteInterval(uint32_t ms) {
  const auto folderLock = LockFolder(SettingsFile());
  const std::string file = SettingsFile();
  platform::TStatus status;
  if (!platform::WriteProfileString(file, kSettingsSection, kIntervalKey,
                                    std::to_string(static_cast<int32_t>(ms)), &status))
    throw StoreError(status.Message());
  platform::FlushProfile(file);
}

bool TPageStore::IsListed(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return IsListedLocked(key);
}

bool TPageStore::IsListedLocked(std::string_view key) const {
  return listedKeys_.contains(key);
}

bool TPageStore::WriteSnapshotIfListed(std::string_view key, const std::vector<std::string>& lines) {
  // The costly part outside the mutex, which the other threads of the run and the window
  // thread take: the rename alone decides whether the page gets the file.
  if (!IsListed(key)) return false;
  platform::TFileDraft draft;
  DraftSnapshotFile(SnapshotFile(key), lines, draft);
  return CommitSnapshotIfListed(key, draft);
}

bool TPageStore::CommitSnapshotIfListed(std::string_view key, platform::TFileDraft& draft) {
  std::lock_guard lock(mutex_);
  if (!IsListedLocked(key)) return false;
  platform::TStatus status;
  if (!draft.Commit(&status)) throw platform::TStatusError(std::move(status));
  return true;
}

std::optional<TPageOutcome> TPageStore::OutcomeLocked(std::string_view key) const {
  if (const auto it = outcomes_.find(key); it != outcomes_.end()) return it->second;
  // A file that is missing, unreadable or not ours is no outcome; it is looked for again next
  // time (another process on the folder may write it), and one that is read is kept.
  std::string bytes;
  if (platform::ReadRegularFile(OutcomeFile(key), kOutcomeLimit, bytes) != platform::TFileRead::kRead)
    return std::nullopt;
  std::optional<TPageOutcome> outcome = ParseOutcomeFile(bytes);
  if (outcome) outcomes_.emplace(std::string(key), *outcome);
  return outcome;
}

std::optional<TPageOutcome> TPageStore::Outcome(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return OutcomeLocked(key);
}

std::optional<TPageStore::TRecorded> TPageStore::RecordOutcome(std::string_view key,
                                                               const TCheckResult& result, std::int64_t now) {
  std::lock_guard lock(mutex_);
  if (!IsListedLocked(key)) return std::nullopt;
  const std::optional<TPageOutcome> previous = OutcomeLocked(key);
  TRecorded recorded{NextOutcome(previous, result, now)};
  TPageOutcome& next = recorded.Outcome;
  if (NoticeDue(next, now)) {
    recorded.NoticeDue = true;
    next.Noticed = true;  // kept before it is shown: never a second one for this streak
  }
  if (!previous || KeptPartsDiffer(*previous, next) || !previous->NotKept.empty()) {
    platform::TStatus status;
    // A snapshot is not needed for it: a page whose first check fails has none.
    EnsurePagesDir();
    if (!platform::WriteFileAtomically(OutcomeFile(key), OutcomeFileText(next), &status))
      next.NotKept = status.SystemText.empty() ? status.Message() : status.SystemText;
  } else {
    next.NotKept = previous->NotKept;
  }
  outcomes_[std::string(key)] = next;
  return recorded;
}

bool ReadSnapshotBytes(const std::string& path, std::string& bytes) {
  return ReadWholeFile(path, kSnapshotLimit, bytes);
}

std::vector<std::string> SnapshotLines(std::string_view bytes) {
  // Split at CR LF only, the exact inverse of the writing: a line may hold a lone CR or LF.
  return SplitLines(bytes, /*crLfOnly=*/true);
}

bool SnapshotHolds(std::string_view bytes, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (bytes.size() < line.size() + 2 || bytes.compare(0, line.size(), line) != 0 ||
        bytes[line.size()] != '\r' || bytes[line.size() + 1] != '\n')
      return false;
    bytes.remove_prefix(line.size() + 2);
  }
  return bytes.empty();
}

bool ReadSnapshotFile(const std::string& path, std::vector<std::string>& lines) {
  std::string bytes;
  if (!ReadSnapshotBytes(path, bytes)) return false;
  lines = SnapshotLines(bytes);
  return true;
}

namespace {

std::string SnapshotText(const std::string& path, const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  // What could not be read back would make the page look new, or unreadable, at every check.
  if (size > kSnapshotLimit) {
    throw platform::TStatusError(
        platform::Failed(platform::TFailure::kTooLarge, "Unable to write to", path, 0,
                         std::to_string(size) + " bytes of lines, more than a snapshot may hold (" +
                             std::to_string(kSnapshotLimit) + ")"));
  }
  std::string bytes;
  bytes.reserve(size);
  for (const std::string& line : lines) bytes.append(line).append("\r\n");
  return bytes;
}

}  // namespace

void WriteSnapshotFile(const std::string& path, const std::vector<std::string>& lines) {
  WriteOrThrow(path, SnapshotText(path, lines));
}

void DraftSnapshotFile(const std::string& path, const std::vector<std::string>& lines,
                       platform::TFileDraft& draft) {
  platform::TStatus status;
  if (!draft.Write(path, SnapshotText(path, lines), &status)) throw platform::TStatusError(std::move(status));
}

bool ReadFilterFile(const std::string& path, std::vector<std::string>& words) {
  std::string bytes;
  if (!ReadWholeFile(path, kFilterLimit, bytes)) return false;
  words = SplitLines(bytes, /*crLfOnly=*/false);
  return true;
}

bool ReadFilterText(const std::string& path, std::string& text) {
  return ReadWholeFile(path, kFilterLimit, text);
}

void WriteFilterText(const std::string& path, std::string_view text) {
  WriteOrThrow(path, text);
}

}  // namespace pv::watch
