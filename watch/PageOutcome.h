// What the last check of each page found: when it ran, whether it worked, why not, and since
// when the page has been failing. The check run records it, the management window shows it,
// and a small file per page keeps it across restarts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace pv::watch {

// Why a page's check did not work, in the user's terms.
enum class TCheckFailure : unsigned char {
  kNone,         // it worked
  kHttpStatus,   // the server answered an error status (Code)
  kTimeout,      // no answer within the deadline
  kHostUnknown,  // the host name does not resolve
  kRefused,      // the connection was refused
  kCertificate,  // the server's certificate was refused
  kDropped,      // the connection broke off before the page was whole
  kBadAddress,   // not an address that is fetched
  kTooLarge,     // the page is over the download cap (Code: the cap in bytes)
  kNoMemory,     // the page is too large for the memory it may take
  kNotSaved,     // the remembered lines could not be saved (Detail: the system's reason)
  kUnreadable,   // the page's files could not be read (Detail: the system's reason)
  kHostSilent,   // the page's host did not answer other pages of this run
  kEmpty,        // the answer had no body
  kNetwork,      // any other failure of the download (Detail: the client's words)
  kOther,        // anything else (Detail)
};

// A page failing at this many checks in a row, for at least kNoticeAfterSeconds, earns one
// notice for that streak.
inline constexpr int kNoticeChecks = 3;
inline constexpr std::int64_t kNoticeAfterSeconds = 3600;

struct TPageOutcome {
  std::int64_t Checked = 0;  // seconds since 1970 of the last check
  TCheckFailure Failure = TCheckFailure::kNone;
  long Code = 0;
  std::string Detail;             // the system's own words, where the reason has them
  std::int64_t FailingSince = 0;  // the first failed check of this streak (0 when it works)
  int FailedChecks = 0;           // in a row, counted up to kNoticeChecks
  bool Noticed = false;           // the notice of this streak was shown
  std::string NotKept;            // memory only: why the outcome's file could not be written

  bool Worked() const { return Failure == TCheckFailure::kNone; }
  bool operator==(const TPageOutcome&) const = default;
};

// A check's result: worked (kNone) or the reason it did not.
struct TCheckResult {
  TCheckFailure Failure = TCheckFailure::kNone;
  long Code = 0;
  std::string Detail;
};

// The reason of a platform service's failure.
TCheckResult CheckResultOf(const platform::TStatus& status);

// The reason in Italian, as the user reads it: "la pagina ha risposto 404".
std::string ReasonText(TCheckFailure failure, long code, const std::string& detail);
inline std::string ReasonText(const TPageOutcome& o) {
  return ReasonText(o.Failure, o.Code, o.Detail);
}

// The text of the page's line in the management window's hint: reason, since when, last check.
std::string OutcomeSummary(const TPageOutcome& outcome);

// The notice for a page that keeps failing.
std::string NoticeText(const std::string& url, const TPageOutcome& outcome);

// The outcome after a check with `result` at `now`, from the one before (`previous`, or none).
TPageOutcome NextOutcome(const std::optional<TPageOutcome>& previous, const TCheckResult& result,
                         std::int64_t now);
// Whether the notice of the streak is due with this outcome.
bool NoticeDue(const TPageOutcome& outcome, std::int64_t now);
// Whether `a` and `b` differ in what the file keeps (everything but the check time).
bool KeptPartsDiffer(const TPageOutcome& a, const TPageOutcome& b);

// The outcome file: "name=value" lines; a file that is not one reads as no outcome.
std::string OutcomeFileText(const TPageOutcome& outcome);
std::optional<TPageOutcome> ParseOutcomeFile(std::string_view text);

}  // namespace pv::watch
