/*
 * Carries the result of a page check from a download's status to the texts a user reads and the
 * text of the outcome file. CheckResultOf reduces a status to reason, code and detail; NextOutcome
 * joins that to the previous outcome, so that a run of failures keeps its start and count, and
 * NoticeDue judges the run. OutcomeFileText and ParseOutcomeFile are a pair: a field name changed
 * in one must change in the other, and both take the failure names from kNames. The functions work
 * on values and text alone and leave reading and writing files to the caller.
 */
#include "watch/PageOutcome.h"

#include <array>
#include <charconv>
#include <utility>

#include "platform/Clock.h"
#include "platform/CodePage.h"

namespace pv::watch {

namespace {

using platform::TFailure;

// The names the outcome file gives the reasons: fixed, whatever the enumeration's order.
constexpr std::array<std::pair<TCheckFailure, std::string_view>, 16> kNames{{
    {TCheckFailure::kNone, "none"},
    {TCheckFailure::kHttpStatus, "http-status"},
    {TCheckFailure::kTimeout, "timeout"},
    {TCheckFailure::kHostUnknown, "host-unknown"},
    {TCheckFailure::kRefused, "refused"},
    {TCheckFailure::kCertificate, "certificate"},
    {TCheckFailure::kDropped, "dropped"},
    {TCheckFailure::kBadAddress, "bad-address"},
    {TCheckFailure::kTooLarge, "too-large"},
    {TCheckFailure::kNoMemory, "no-memory"},
    {TCheckFailure::kNotSaved, "not-saved"},
    {TCheckFailure::kUnreadable, "unreadable"},
    {TCheckFailure::kHostSilent, "host-silent"},
    {TCheckFailure::kEmpty, "empty"},
    {TCheckFailure::kNetwork, "network"},
    {TCheckFailure::kOther, "other"},
}};

std::string_view NameOf(TCheckFailure failure) {
  for (const auto& [f, name] : kNames)
    if (f == failure) return name;
  // A value missing from kNames is still written under a name that FailureNamed can read back.
  return "other";
}

// The inverse of NameOf. An unknown name gives nullopt, which makes ParseOutcomeFile refuse the
// whole text, so renaming an entry of kNames makes files written with the old name unreadable.
std::optional<TCheckFailure> FailureNamed(std::string_view name) {
  for (const auto& [f, n] : kNames)
    if (n == name) return f;
  return std::nullopt;
}

// Italian letters outside ASCII, in the system code page.
std::string Local(std::u16string_view text) {
  return platform::NarrowSystem(text);
}

// A size limit as a user reads it: "64 MiB".
std::string SizeText(long bytes) {
  constexpr long kKiB = 1024, kMiB = 1024 * 1024;
  // Only exact multiples are shortened, so the text never rounds: 1572864 bytes is not a whole
  // number of MiB and reads "1536 KiB", while 1536 bytes reads "1536 byte".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " byte";
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The number must fill the text: "12x", an empty value, a leading blank or plus sign, and a
  // number out of T's range all fail.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Code and detail are copied before the switch, so most cases only translate the reason.
TCheckResult CheckResultOf(const platform::TStatus& status) {
  TCheckResult r;
  r.Code = status.Code;
  r.Detail = status.SystemText;
  switch (status.Failure) {
    case TFailure::kNone:
      // Success drops the code and detail copied above.
      r = {};
      break;
    case TFailure::kHttpStatus:
      r.Failure = TCheckFailure::kHttpStatus;
      break;
    case TFailure::kTimeout:
      r.Failure = TCheckFailure::kTimeout;
      break;
    case TFailure::kHostUnknown:
      r.Failure = TCheckFailure::kHostUnknown;
      break;
    case TFailure::kRefused:
      r.Failure = TCheckFailure::kRefused;
      break;
    case TFailure::kCertificate:
      r.Failure = TCheckFailure::kCertificate;
      break;
    case TFailure::kDropped:
      r.Failure = TCheckFailure::kDropped;
      break;
    case TFailure::kBadAddress:
      r.Failure = TCheckFailure::kBadAddress;
      break;
    case TFailure::kTooLarge:
      r.Failure = TCheckFailure::kTooLarge;
      break;
    case TFailure::kNoMemory:
      r.Failure = TCheckFailure::kNoMemory;
      break;
    case TFailure::kNetwork:
    // kNames has no reason of its own for a cancelled download, so it counts as a network error.
    case TFailure::kCancelled:
      r.Failure = TCheckFailure::kNetwork;
      break;
    // A TFailure value added without a case lands here, still with its code and detail.
    default:
      r.Failure = TCheckFailure::kOther;
      break;
  }
  return r;
}

// What `code` means depends on the reason: the HTTP status for kHttpStatus, the size limit in
// bytes for kTooLarge. The other reasons ignore it, and `detail` shows only where `with` is used.
std::string ReasonText(TCheckFailure failure, long code, const std::string& detail) {
  const auto with = [&detail](std::string text) { return detail.empty() ? text : text + ": " + detail; };
  switch (failure) {
    case TCheckFailure::kNone:
      return "controllo riuscito";
    case TCheckFailure::kHttpStatus:
      return std::string("la pagina ha risposto ").append(std::to_string(code));
    case TCheckFailure::kTimeout:
      return "nessuna risposta entro il tempo limite";
    case TCheckFailure::kHostUnknown:
      return "nome dell'host sconosciuto";
    case TCheckFailure::kRefused:
      return "connessione rifiutata";
    case TCheckFailure::kCertificate:
      return "certificato del sito rifiutato";
    case TCheckFailure::kDropped:
      return "connessione interrotta prima della fine della pagina";
    case TCheckFailure::kBadAddress:
      return "indirizzo non valido: si controllano solo indirizzi http, https e ftp";
    case TCheckFailure::kTooLarge:
      return std::string("pagina oltre ").append(SizeText(code));
    case TCheckFailure::kNoMemory:
      return "pagina troppo grande per la memoria";
    case TCheckFailure::kNotSaved:
      return with("impossibile salvare le righe ricordate");
    case TCheckFailure::kUnreadable:
      return with("impossibile leggere i file della pagina");
    case TCheckFailure::kHostSilent:
      return "l'host non risponde";
    case TCheckFailure::kEmpty:
      return "la pagina non ha contenuto";
    case TCheckFailure::kNetwork:
      return with("errore di rete");
    case TCheckFailure::kOther:
      // Leaves the switch for the general text below, which also serves a value that matches no
      // case.
      break;
  }
  return with("errore");
}

std::string OutcomeSummary(const TPageOutcome& o) {
  std::string text;
  if (o.Worked()) {
    text = Local(u"Funziona");
  } else {
    text = Local(u"Non funziona: ") + ReasonText(o) + "\n" + Local(u"Non funziona dal ") +
           platform::LocalDateTime(o.FailingSince);
  }
  // A check time of 0 counts as none, and the line is left out.
  if (o.Checked != 0)
    text.append("\n").append(Local(u"Ultimo controllo: ")).append(platform::LocalDateTime(o.Checked));
  // NotKept appears only in this text: OutcomeFileText does not write it, and NextOutcome does not
  // carry it over.
  if (!o.NotKept.empty()) text.append("\n").append(Local(u"Esito non salvato: ")).append(o.NotKept);
  return text;
}

std::string NoticeText(const std::string& url, const TPageOutcome& o) {
  // The reason last: the prompt's box shows the last line apart, below the others.
  return Local(u"Non si riesce a controllare la pagina") + "\n" + url + "\n" + Local(u"Non funziona dal ") +
         platform::LocalDateTime(o.FailingSince) + "\n" + Local(u"Motivo: ") + ReasonText(o);
}

TPageOutcome NextOutcome(const std::optional<TPageOutcome>& previous, const TCheckResult& result,
                         std::int64_t now) {
  TPageOutcome next;
  next.Checked = now;
  next.Failure = result.Failure;
  next.Code = result.Code;
  next.Detail = result.Detail;
  if (result.Failure == TCheckFailure::kNone) {
    next.Code = 0;
    next.Detail.clear();
    return next;  // a page that works starts every count afresh
  }
  // The run goes on even when the reason changes, say from a timeout to a refused connection: the
  // start time stays, while reason, code and detail are those of the latest check.
  if (previous && !previous->Worked()) {
    next.FailingSince = previous->FailingSince;
    // The count stops at kNoticeChecks, all that NoticeDue needs to know. A page that keeps
    // failing for the same reason then stops differing in KeptPartsDiffer.
    next.FailedChecks = std::min(previous->FailedChecks + 1, kNoticeChecks);
    next.Noticed = previous->Noticed;
  } else {
    next.FailingSince = now;
    next.FailedChecks = 1;
  }
  return next;
}

// Both the number of failed checks and the time since the first must reach their limits, so
// neither a quick burst of checks nor one old failure is enough. Noticed is only read here: the
// caller has to set it, and NextOutcome then carries it through the rest of the run.
bool NoticeDue(const TPageOutcome& o, std::int64_t now) {
  return !o.Worked() && !o.Noticed && o.FailedChecks >= kNoticeChecks &&
         now - o.FailingSince >= kNoticeAfterSeconds;
}

// Checked is left out on purpose of the comparison: two outcomes that differ only in the time of
// the check count as equal. So is NotKept.
bool KeptPartsDiffer(const TPageOutcome& a, const TPageOutcome& b) {
  return a.Failure != b.Failure || a.Code != b.Code || a.Detail != b.Detail ||
         a.FailingSince != b.FailingSince || a.FailedChecks != b.FailedChecks || a.Noticed != b.Noticed;
}

// One "name=value" line per field, ended by CR LF. Values are not escaped, which works because the
// parser splits at the first "=" and only the detail is free text.
std::string OutcomeFileText(const TPageOutcome& o) {
  std::string text;
  const auto line = [&text](std::string_view name, const std::string& value) {
    text.append(name).append("=").append(value).append("\r\n");
  };
  line("checked", std::to_string(o.Checked));
  line("failure", std::string(NameOf(o.Failure)));
  line("code", std::to_string(o.Code));
  // The system's words never hold a line break here: they would end the value.
  std::string detail = o.Detail;
  for (char& c : detail)
    if (c == '\r' || c == '\n') c = ' ';
  line("detail", detail);
  line("failing-since", std::to_string(o.FailingSince));
  line("failed-checks", std::to_string(o.FailedChecks));
  line("noticed", o.Noticed ? "1" : "0");
  return text;
}

// Reads what OutcomeFileText writes, in any order of lines. Lines without "=" and unknown names
// are skipped, a repeated name takes its last value, and an optional field that is absent keeps
// its default; a value that does not parse refuses the whole text.
std::optional<TPageOutcome> ParseOutcomeFile(std::string_view text) {
  TPageOutcome o;
  unsigned seen = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line break. npos + 1 would wrap to 0, remove nothing and loop
    // forever, hence the separate case.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first "=" ends the name, so "detail=a=b" gives the value "a=b".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
    bool ok = true;
    if (name == "checked") {
      ok = ParseNumber(value, o.Checked);
      seen |= 1;
    } else if (name == "failure") {
      const auto failure = FailureNamed(value);
      ok = failure.has_value();
      if (ok) o.Failure = *failure;
      seen |= 2;
    } else if (name == "code") {
      ok = ParseNumber(value, o.Code);
    } else if (name == "detail") {
      o.Detail = std::string(value);
    } else if (name == "failing-since") {
      ok = ParseNumber(value, o.FailingSince);
    } else if (name == "failed-checks") {
      ok = ParseNumber(value, o.FailedChecks) && o.FailedChecks >= 0;
      // Holds a larger count from the file to the same ceiling that NextOutcome keeps.
      o.FailedChecks = std::min(o.FailedChecks, kNoticeChecks);
    } else if (name == "noticed") {
      // Any value but "1" reads as false and does not refuse the text.
      o.Noticed = value == "1";
    }
    if (!ok) return std::nullopt;
  }
  // Bit 1 is "checked" and bit 2 is "failure"; both lines are required, so an empty text gives
  // nullopt.
  if (seen != 3) return std::nullopt;
  return o;
}

}  // namespace pv::watch
