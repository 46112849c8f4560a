/*
 * Maps button-set numbers to captions and answers, sends every desktop call to the installed
 * desktop or the quiet default, and implements the quiet one as a recorder. MessageBoxButtons
 * builds each box from two fixed tables, and IsPossibleAnswer checks an answer against them.
 * TQuietDesktop guards its script, logs and counters with one mutex, so a test can read them while
 * another thread records.
 */
#include "core/desktop.h"

#include "core/language_text.h"

#include <atomic>

namespace {

// Caption text of the first, second and third button per button set; 0 marks a hidden button.
// Set 5 shows only the part of its second text before the first '/'.
constexpr TextNumber kButtonTexts[7][3] = {
    {700, 0, 0},       // 0: OK
    {125, 126, 0},     // 1: Yes, No
    {125, 126, 701},   // 2: Yes, No, Cancel
    {700, 0, 701},     // 3: OK, Cancel
    {0, 0, 1671},      // 4: Close
    {2309, 2113, 701}, // 5
    {125, 2652, 701},  // 6
};
// The result goes by button position, not by caption: in set 3, OK answers 6 and Cancel answers 2.
constexpr int32_t kResults[3] = {kAnswerYes, kAnswerNo, kAnswerCancel};

// Only the pointer is atomic; the desktop it names is not owned, and nullptr means the quiet
// desktop serves.
std::atomic<TDesktop*> g_installed{nullptr};

}  // namespace

std::array<TMessageButton, 3> MessageBoxButtons(int32_t typ) {
  // A typ of 7 or -1 falls back to set 0, which has a single OK button.
  const int set = typ >= 1 && typ <= 6 ? typ : 0;
  std::array<TMessageButton, 3> out;
  for (int i = 0; i < 3; ++i) {
    out[i].Text = kButtonTexts[set][i];
    out[i].Visible = out[i].Text != 0;
    out[i].UpToSlash = set == 5 && i == 1;
    out[i].Result = kResults[i];
  }
  return out;
}

bool IsPossibleAnswer(int32_t typ, int32_t answer) {
  if (answer == kAnswerCancel) return true;
  // For example, set 4 shows only Close, whose result is 2, so an answer of 6 is impossible there.
  for (const auto& b : MessageBoxButtons(typ)) {
    if (b.Visible && b.Result == answer) return true;
  }
  return false;
}

void TQuietDesktop::Beep() {
  std::lock_guard l(mutex_);
  ++beeps_;
}

int32_t TQuietDesktop::ShowMessage(const TMessageRequest& m) {
  std::lock_guard l(mutex_);
  messages_.push_back(m);
  // The message is recorded even when the script has run out.
  if (script_.empty()) return kAnswerCancel;
  const int32_t a = script_.front();
  script_.pop_front();
  // For example, scripting 7 for a set 0 box uses up the 7, counts one impossible answer and
  // returns 2.
  if (!IsPossibleAnswer(m.Typ, a)) {
    ++impossible_;
    return kAnswerCancel;
  }
  return a;
}

void TQuietDesktop::Progress(int32_t position, int32_t maximum) {
  std::lock_guard l(mutex_);
  progress_.emplace_back(position, maximum);
}

void TQuietDesktop::ProcessEvents() {
  std::lock_guard l(mutex_);
  ++pumps_;
}

void TQuietDesktop::SetBusyCursor(bool busy) {
  std::lock_guard l(mutex_);
  busy_ = busy;
}

void TQuietDesktop::ScriptAnswers(std::initializer_list<int32_t> answers) {
  std::lock_guard l(mutex_);
  script_.insert(script_.end(), answers.begin(), answers.end());
}

void TQuietDesktop::Reset() {
  std::lock_guard l(mutex_);
  script_.clear();
  messages_.clear();
  progress_.clear();
  beeps_ = pumps_ = impossible_ = 0;
  busy_ = false;
}

int TQuietDesktop::beeps() const {
  std::lock_guard l(mutex_);
  return beeps_;
}

int TQuietDesktop::eventPumps() const {
  std::lock_guard l(mutex_);
  return pumps_;
}

int TQuietDesktop::impossibleAnswers() const {
  std::lock_guard l(mutex_);
  return impossible_;
}

bool TQuietDesktop::busy() const {
  std::lock_guard l(mutex_);
  return busy_;
}

std::vector<TMessageRequest> TQuietDesktop::messages() const {
  std::lock_guard l(mutex_);
  return messages_;
}

std::vector<std::pair<int32_t, int32_t>> TQuietDesktop::progress() const {
  std::lock_guard l(mutex_);
  return progress_;
}

TQuietDesktop& QuietDesktop() {
  // The recorder is created on first call and reused, so Desktop and the tests see the same one.
  static TQuietDesktop quiet;
  return quiet;
}

TDesktop& Desktop() {
  TDesktop* d = g_installed.load();
  return d ? *d : QuietDesktop();
}

TDesktop* SetDesktop(TDesktop* d) {
  // The exchange hands back the prior pointer in the same atomic step, and TScopedDesktop keeps it
  // so nested scopes restore in order.
  return g_installed.exchange(d);
}
