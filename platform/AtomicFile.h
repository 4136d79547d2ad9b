// Replacing a file as a whole: a crash or a full disk in the middle leaves the old file whole.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace pv::platform {

// Writes `bytes` to a temporary file of its own beside the target (its name holds the
// process and a count, so that two writers never share one), flushes it to the disk and
// renames it over the target. A symbolic link at `path` is followed: its target is replaced
// and the link stays. A file the user made read-only, or anything but a regular file, is not
// replaced. On failure the temporary file is removed, the target is untouched, the result is
// false and `status`, when given, says why ("Unable to write to <path>" and the system's reason).
bool WriteFileAtomically(const std::string& path, std::string_view bytes, TStatus* status = nullptr);

// A replacement made ahead of the moment it is wanted: Write does the costly part of
// WriteFileAtomically (the temporary file, its bytes, the flush to the disk, with the same
// rules), Commit the rename that puts it in place, so that the first may run on another thread
// and before it is known whether the file is to be replaced at all. A draft never committed is
// removed when it is destroyed; the target is untouched until Commit.
class TFileDraft {
 public:
  TFileDraft();
  ~TFileDraft();
  TFileDraft(const TFileDraft&) = delete;
  TFileDraft& operator=(const TFileDraft&) = delete;

  // False, `status` saying why ("Unable to write to <path>"), when the draft cannot be made;
  // nothing of it stays then. A draft written before is removed first.
  bool Write(const std::string& path, std::string_view bytes, TStatus* status = nullptr);
  bool Written() const;
  // Puts a written draft in place of its target. False (with `status`) when it cannot: the
  // target stays as it was and the draft is gone; false too without a written draft.
  bool Commit(TStatus* status = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Removes from `folder` the temporary files that WriteFileAtomically left behind when its
// process was killed mid-write, for targets whose file name `ours` accepts. Those of a
// writer still at work stay.
void RemoveLeftoverTemporaryFiles(const std::string& folder,
                                  const std::function<bool(std::string_view)>& ours);

}  // namespace pv::platform
