#pragma once
// What the library asks of the desktop: a beep, a modal message box, progress, letting the window
// events flow, and the busy cursor. The library never talks to a window system itself; it calls
// the desktop installed here. The default desktop shows nothing: tests script its answers and
// count its beeps, and the application installs the real one at start-up.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Answers of the message box: the first button always answers 6, the second 7, the third 2; a
// box closed any other way answers 2.
inline constexpr int32_t kAnswerYes = 6;
inline constexpr int32_t kAnswerNo = 7;
inline constexpr int32_t kAnswerCancel = 2;

// One modal message: a text, or a list of lines shown in a scrollable box.
struct TMessageRequest {
  QString Text;
  QString Caption;
  QStringList Lines;    // used when IsList is set
  bool IsList = false;
  int32_t Typ = 0;      // button set 0..6
  int32_t Obr = 0;      // icon: 1 information, 2 warning, 3 question, 4 error, other none
  int32_t PosX = -1;    // left edge, or the placement code when PosY is -1
  int32_t PosY = -1;    // top edge, or -1 for placement by code
};

// One of the three buttons of a button set.
struct TMessageButton {
  bool Visible = false;
  int32_t Text = 0;         // number of its caption text
  bool UpToSlash = false;   // the caption is the part of the text before its first '/'
  int32_t Result = 0;       // 6, 7 or 2, whatever the caption says
};

// The three buttons of button set `typ` (any value outside 1..6 is set 0: one OK button).
std::array<TMessageButton, 3> MessageBoxButtons(int32_t typ);
// Whether `answer` can come out of a box of set `typ`: a visible button's result, or 2.
bool IsPossibleAnswer(int32_t typ, int32_t answer);

class TDesktop {
 public:
  virtual ~TDesktop() = default;
  virtual void Beep() = 0;
  // Shows the message modally and gives the answer (6, 7 or 2).
  virtual int32_t ShowMessage(const TMessageRequest& m) = 0;
  // Progress of a long step; maximum <= 0 hides the progress.
  virtual void Progress(int32_t position, int32_t maximum) = 0;
  // Lets pending window events run (on the GUI thread; elsewhere nothing).
  virtual void ProcessEvents() = 0;
  virtual void SetBusyCursor(bool busy) = 0;
};

// The default desktop: nothing visible. Keeps what it was asked, so tests can check it, and
// answers from a script; with an empty script every box answers 2 (closed without a choice).
class TQuietDesktop : public TDesktop {
 public:
  void Beep() override;
  int32_t ShowMessage(const TMessageRequest& m) override;
  void Progress(int32_t position, int32_t maximum) override;
  void ProcessEvents() override;
  void SetBusyCursor(bool busy) override;

  // Queues answers for the next boxes, in order. An answer that the box's buttons cannot give
  // is a fault of the script: the box answers 2 instead and the mismatch is counted.
  void ScriptAnswers(std::initializer_list<int32_t> answers);
  void Reset();

  int beeps() const;
  int eventPumps() const;
  int impossibleAnswers() const;
  bool busy() const;
  std::vector<TMessageRequest> messages() const;
  std::vector<std::pair<int32_t, int32_t>> progress() const;

 private:
  mutable std::mutex mutex_;
  std::deque<int32_t> script_;
  std::vector<TMessageRequest> messages_;
  std::vector<std::pair<int32_t, int32_t>> progress_;
  int beeps_ = 0;
  int pumps_ = 0;
  int impossible_ = 0;
  bool busy_ = false;
};

// The desktop in use: the installed one, else the default quiet desktop.
TDesktop& Desktop();
// The default quiet desktop (also in use while nothing else is installed).
TQuietDesktop& QuietDesktop();
// Installs a desktop (not owned; it must outlive its use); nullptr restores the quiet one.
// Gives the previously installed desktop (nullptr for the quiet one).
TDesktop* SetDesktop(TDesktop* d);

// Installs a desktop for the lifetime of a scope (tests, dialogs).
class TScopedDesktop {
 public:
  explicit TScopedDesktop(TDesktop* d) : previous_(SetDesktop(d)) {}
  ~TScopedDesktop() { SetDesktop(previous_); }
  TScopedDesktop(const TScopedDesktop&) = delete;
  TScopedDesktop& operator=(const TScopedDesktop&) = delete;

 private:
  TDesktop* previous_;
};
