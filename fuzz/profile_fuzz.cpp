// Arbitrary bytes as a settings file: every read must come back without a crash, and a write
// or a deletion must leave every line it is not about exactly as it was.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Profile.h"

namespace {

using pv::platform::DeleteProfileKey;
using pv::platform::ProfileHasKey;
using pv::platform::ReadProfileKeyNames;
using pv::platform::ReadProfileString;
using pv::platform::ReadProfileStrings;
using pv::platform::WriteProfileString;

const std::string& File() {
  // In memory where there is such a folder: every write syncs the file, which costs a disk.
  static const std::string file = [] {
    char shm[] = "/dev/shm/pv-profile-fuzz-XXXXXX";
    char tmp[] = "/tmp/pv-profile-fuzz-XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    if (!dir) abort();
    static const std::string folder = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return folder + "/Pagevigil.ini";
  }();
  return file;
}

void Put(const std::string& bytes) {
  std::ofstream out(File(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Get() {
  std::ifstream in(File(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a file without their line breaks and the CRs before them (which the reader
// takes for blanks), so that a break added after a last line that had none changes nothing.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t lf = bytes.find('\n', pos);
    if (lf == std::string::npos) lf = bytes.size();
    std::string line = bytes.substr(pos, lf - pos);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = lf + 1;
  }
  return lines;
}

void Check(bool ok) {
  if (!ok) abort();
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// After writing key=value into section: one line changed in place, one line inserted, or a new
// section with its line at the end; everything else the same.
void CheckWrite(const std::vector<std::string>& before, const std::vector<std::string>& after,
                const std::string& section, const std::string& key, const std::string& value) {
  const std::string entry = key + "=" + value;
  if (after.size() == before.size()) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] == after[i]) continue;
      ++changed;
      Check(EndsWith(after[i], "=" + value));
    }
    Check(changed <= 1);
  } else if (after.size() == before.size() + 1) {
    std::size_t i = 0;
    while (i < before.size() && before[i] == after[i]) ++i;
    Check(after[i] == entry);
    for (; i < before.size(); ++i) Check(before[i] == after[i + 1]);
  } else {
    Check(after.size() == before.size() + 2);
    for (std::size_t i = 0; i < before.size(); ++i) Check(before[i] == after[i]);
    Check(after[before.size()] == "[" + section + "]" && after.back() == entry);
  }
}

// After deleting a key: only lines were removed.
void CheckDelete(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < before.size() && j < after.size(); ++i) {
    if (before[i] == after[j]) ++j;
  }
  Check(j == after.size() && after.size() <= before.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> before = Lines(bytes);

  // Reads: key names through a small and the usual buffer, and their values.
  std::string section = "PAGINE";
  for (const char* name : {"PAGINE", "SETTINGS", "s"}) {
    Put(bytes);
    const auto names = ReadProfileKeyNames(File(), name, 16384);
    const auto few = ReadProfileKeyNames(File(), name, 1 + size % 64);
    Check(few.size() <= names.size());
    const auto values = ReadProfileStrings(File(), name, names);
    Check(values.size() == names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      Check(values[i].size() < pv::platform::kProfileValueBuffer);
      Check(ProfileHasKey(File(), name, names[i]));
      Check(values[i] == ReadProfileString(File(), name, names[i]));
    }
  }

  // A write of a key of the file (if it has one) and of a fixed one.
  Put(bytes);
  const auto names = ReadProfileKeyNames(File(), section, 16384);
  const std::string key = names.empty() ? std::string("URL0") : names.front();
  const std::string value = "http://example.test/" + std::to_string(size);
  if (WriteProfileString(File(), section, key, value)) {
    CheckWrite(before, Lines(Get()), section, key, value);
    Check(ReadProfileString(File(), section, key) == value);
  }
  // A file in UTF-16 is never written into: both changes are refused and leave it whole.
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  Put(bytes);
  if (utf16) {
    Check(!WriteProfileString(File(), "SETTINGS", "INTERVAL", "90000"));
    Check(!DeleteProfileKey(File(), section, key));
    Check(Get() == bytes);
    return 0;
  }
  Check(WriteProfileString(File(), "SETTINGS", "INTERVAL", "90000"));
  CheckWrite(before, Lines(Get()), "SETTINGS", "INTERVAL", "90000");
  Check(ReadProfileString(File(), "SETTINGS", "INTERVAL") == "90000");

  // A deletion removes lines and nothing else.
  Put(bytes);
  Check(DeleteProfileKey(File(), section, key));
  CheckDelete(before, Lines(Get()));
  Check(!ProfileHasKey(File(), section, key));
  return 0;
}
