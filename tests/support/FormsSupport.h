// Helpers of the forms' tests on every toolkit: file contents, and dialogs that answer from a
// script.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "tests/support/TempFiles.h"

namespace pv::testsupport {

// Three pages whose keys are not in their numbers' order; one address holds a "|".
inline constexpr const char* kThreePages =
    "[PAGINE]\r\nURL7=http://seven.example/\r\nURL3=http://three.example/a|b\r\nURL9=http://nine.example/"
    "\r\n";

// The bytes of a file, nullopt when there is none.
inline std::optional<std::string> ReadBytes(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return ReadFileBytes(path);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
}

// The keys of section PAGINE in file order, read the simple way.
inline std::vector<std::string> PagineKeys(const std::string& iniPath) {
  std::vector<std::string> keys;
  std::istringstream in(ReadBytes(iniPath).value_or(""));
  std::string line;
  bool inPagine = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inPagine = line == "[PAGINE]";
    } else if (inPagine && line.find('=') != std::string::npos) {
      keys.push_back(line.substr(0, line.find('=')));
    }
  }
  return keys;
}

// Input boxes answered from a script (nullopt: Cancel); questions answered from another (No,
// the default button, once it runs out); error boxes recorded. The worker's message box goes
// to `Real` when set, otherwise it answers Cancel.
class TScriptedDialogs : public platform::TDialogs {
 public:
  struct TInput {
    std::string Caption;
    std::string Prompt;
    std::string Shown;  // the field's text when the box opened
  };
  struct TQuestion {
    std::string Caption;
    std::string Text;
  };
  std::deque<std::optional<std::string>> Answers;
  std::vector<TInput> Inputs;
  std::deque<bool> Confirms;
  std::vector<TQuestion> Questions;
  std::vector<std::string> Errors;
  std::function<void()> WhileOpen;  // runs while an input box "is open"
  platform::TDialogs* Real = nullptr;

  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override {
    Inputs.push_back({caption, prompt, text});
    if (WhileOpen) WhileOpen();
    if (Answers.empty()) return false;
    std::optional<std::string> answer = Answers.front();
    Answers.pop_front();
    if (!answer) return false;
    text = *answer;
    return true;
  }
  bool Confirm(const std::string& caption, const std::string& question) override {
    Questions.push_back({caption, question});
    if (WhileOpen) WhileOpen();
    if (Confirms.empty()) return false;
    const bool yes = Confirms.front();
    Confirms.pop_front();
    return yes;
  }
  void ShowError(const std::string& message) override {
    Errors.push_back(message);
    if (WhileOpen) WhileOpen();
  }
  platform::TAnswer Ask(const std::string& text, const std::string& caption, platform::TAskKind kind,
                        platform::CancelToken& stop) override {
    return Real ? Real->Ask(text, caption, kind, stop) : platform::TAnswer::Cancel;
  }
  bool BringAskToFront() override { return Real && Real->BringAskToFront(); }
  void CloseAll() override {}
};

}  // namespace pv::testsupport
